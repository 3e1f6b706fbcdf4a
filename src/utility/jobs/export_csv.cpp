/*
 * Streams a catalogue's entries into a CSV file. The facts read first settle the level, the number
 * of pages and the headings; the header and then a row per chosen entry are appended to the buffer
 * of a SafeOutput, which is flushed as it fills and committed only after the last entry. An early
 * return skips that commit, so a stopped export leaves no new file.
 */
#include "utility/jobs/export_csv.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "errors/failure.hpp"
#include "platform/cp437.hpp"
#include "utility/jobs/catalogue_columns.hpp"
#include "utility/jobs/csv.hpp"

namespace velm::utility {

using storage::EntryRecord;

std::string field_utf8(std::string_view stored) { return cp437::to_utf8(unfilled(stored)); }

namespace {

// Entries between two progress calls: 10000 records report at 4096 and 8192, then once more with
// 1.0 after the commit.
constexpr storage::RecordNumber tick_every = 4096;

}  // namespace

ExportResult export_catalogue(platform::FileSystem& fs, std::string_view host_path, const ExportOptions& options) {
    ExportResult r;
    const CatalogueFacts facts = read_catalogue_facts(fs, options.catalogue);
    if (!facts.main_file) {
        r.outcome = ExportOutcome::no_catalogue;
        return r;
    }
    // Held in an optional so that the try block covers the constructor's refusal alone, while the
    // output itself lives on after it.
    std::optional<SafeOutput> output;
    try {
        output.emplace(fs, host_path, &facts.names);
    } catch (const OutputRefused& refused) {
        r.outcome = ExportOutcome::refused;
        r.refusal = refused.why;
        return r;
    }
    SafeOutput& out = *output;
    EntryReader entries(fs, facts.names, facts.parameters.level);
    const int pages = pages_of_level(facts.parameters.level);
    const std::vector<std::string> headings = column_headings(facts.parameters.labels, pages);
    r.columns = headings.size();

    std::vector<csv::Field> fields;
    for (const std::string& h : headings) fields.push_back({h});
    csv::append_row(out.buffer(), fields);

    // The row's fields are views, so their texts must last until append_row has copied them. The
    // vector is sized once, since growing it would move the strings under the views.
    std::vector<std::string> texts(headings.size());
    for (storage::RecordNumber n = 1; n <= facts.records; ++n) {
        if (options.progress && n % tick_every == 0 &&
            !options.progress(static_cast<double>(n) / static_cast<double>(facts.records))) {
            r.outcome = ExportOutcome::stopped;
            return r;
        }
        // The main record alone tells the status; the rest of the entry is read only for a row
        // that is written.
        entries.main->read(n);
        const int status = entries.main->record().integer(EntryRecord::status);
        if (status == storage::entry_status::deleted && !options.all) {
            ++r.left_out;
            continue;
        }
        if (status != storage::entry_status::in_use && status != storage::entry_status::deleted) {
            if (status != storage::entry_status::free) ++r.other;
            continue;
        }
        entries.read(n);
        fields.clear();
        const std::string number = std::to_string(n);
        fields.push_back({number, false});
        std::size_t i = 0;
        for (const CatalogueColumn& c : catalogue_columns) {
            if (c.page > pages) continue;
            std::string& text = texts[i++];
            text = cp437::to_utf8(entries.stored(c));
            // A number column whose text is no plain decimal keeps its text and goes out quoted.
            const std::optional<std::string> number = c.number ? plain_decimal(text) : std::nullopt;
            if (number) text = *number;
            fields.push_back({text, !number});
        }
        const bool deleted = status == storage::entry_status::deleted;
        fields.push_back({deleted ? status_deleted : status_saved});
        ++(deleted ? r.deleted : r.saved);
        csv::append_row(out.buffer(), fields);
        out.flush_if_full();
    }
    out.commit();
    if (options.progress) options.progress(1.0);
    r.bytes = out.written();
    return r;
}

}  // namespace velm::utility
