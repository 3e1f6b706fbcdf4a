#include "utility/jobs/import_csv.hpp"

#include <algorithm>
#include <new>
#include <optional>

#include "errors/failure.hpp"
#include "index/index_store.hpp"
#include "index/key_indexes.hpp"
#include "platform/cp437.hpp"
#include "utility/jobs/catalogue_facts.hpp"
#include "utility/jobs/csv.hpp"
#include "utility/jobs/index_feature.hpp"
#include "utility/jobs/report_text.hpp"

namespace velm::utility {

using storage::EntryRecord;
using storage::RecordNumber;

std::string typed_text(std::string_view utf8, std::uint64_t& replaced) {
    std::string out;
    out.reserve(utf8.size());
    // The last character taken, for an accent after it; 0 (no accent composes
    // with it) when there is none.
    char32_t base = 0;
    while (!utf8.empty()) {
        const auto decoded = cp437::decode_utf8(utf8);
        if (!decoded) {  // the reader lets no such bytes through; taken as one unknown character
            out += '?';
            ++replaced;
            utf8.remove_prefix(1);
            base = 0;
            continue;
        }
        const char32_t ch = decoded->ch;
        utf8.remove_prefix(decoded->length);
        if (cp437::is_combining_mark(ch)) {
            const std::optional<char32_t> composed = cp437::compose(base, ch);
            const std::optional<std::uint8_t> code = composed ? cp437::typed_code(*composed) : std::nullopt;
            if (code) {
                out.back() = static_cast<char>(*code);
                base = *composed;
            } else {
                ++replaced;  // the accent is dropped, its letter stands
            }
            continue;
        }
        base = ch;
        if (ch < 0x20 || ch == 0x7F) {  // a line end or tab inside a field
            out += ' ';
            ++replaced;
            continue;
        }
        const std::optional<std::uint8_t> code = cp437::typed_code(ch);
        if (!code || (*code < 0x20 && cp437::to_unicode(*code) != ch)) {
            out += '?';
            ++replaced;
            continue;
        }
        if (cp437::to_unicode(*code) != ch && !(ch >= 0x20 && ch < 0x7F)) ++replaced;  // a close character
        out += static_cast<char>(*code);
    }
    return out;
}

namespace {

constexpr std::size_t preview_rows = 5;
constexpr std::uint64_t tick_rows = 256;

struct RowError {
    std::uint64_t row;
    std::string text;
};

std::string quoted(std::string_view text) { return '"' + std::string(text) + '"'; }

std::string trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// What the rows of a file come to, counted and noted.
struct Tally {
    ImportPreview& p;
    std::size_t most_notes;
    void note(std::uint64_t row, std::string text) {
        if (p.notes.size() < most_notes) p.notes.push_back({row, std::move(text)});
        else ++p.notes_left_out;
    }
};

// The header row matched to the catalogue's columns, and the mapping of
// every row after it: the one mapping both passes use.
class RowMapper {
public:
    RowMapper(const std::vector<std::string>& header, const storage::FieldLabels& labels, int level, bool no_entries) {
        const std::vector<std::string> headings = column_headings(labels, 3);
        int pages_wanted = 1;
        std::vector<bool> taken(catalogue_column_count, false);
        bool status_taken = false;
        for (std::size_t i = 0; i < header.size(); ++i) {
            ImportColumn c;
            c.number = i + 1;
            c.heading = header[i];
            if (const std::optional<std::size_t> f = field_named(header[i], headings)) {
                c.use = taken[*f] ? ColumnUse::twice : ColumnUse::field;
                c.field = *f;
                taken[*f] = true;
                if (c.use == ColumnUse::field) pages_wanted = std::max(pages_wanted, catalogue_columns[*f].page);
            } else if (same_heading(header[i], status_header)) {
                c.use = status_taken ? ColumnUse::twice : ColumnUse::status;
                status_taken = true;
            }
            columns_.push_back(std::move(c));
        }
        level_after_ = level;
        if (no_entries && pages_wanted > pages_of_level(level)) level_after_ = level_with_pages(pages_wanted);
        for (ImportColumn& c : columns_)
            if (c.use == ColumnUse::field && catalogue_columns[c.field].page > pages_of_level(level_after_))
                c.use = ColumnUse::not_at_level;
    }

    const std::vector<ImportColumn>& columns() const { return columns_; }
    int level_after() const { return level_after_; }
    bool any_known() const {
        return std::any_of(columns_.begin(), columns_.end(), [](const ImportColumn& c) {
            return c.use == ColumnUse::field || c.use == ColumnUse::status || c.use == ColumnUse::not_at_level;
        });
    }

    // The row as it will be saved; nothing for a row of empty fields.
    // Throws RowError when no import could take it.
    std::optional<ImportRow> map(const std::vector<std::string>& fields, std::uint64_t row, Tally& tally) const {
        if (fields.size() != columns_.size())
            throw RowError{row, "row " + std::to_string(row) + " has " + std::to_string(fields.size()) +
                                    (fields.size() == 1 ? " field" : " fields") + ", the header row " +
                                    std::to_string(columns_.size())};
        if (std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return trimmed(f).empty(); })) {
            ++tally.p.empty_rows;
            return std::nullopt;
        }
        ImportRow out;
        for (const ImportColumn& c : columns_) {
            const std::string& cell = fields[c.number - 1];
            if (c.use == ColumnUse::status) out.deleted = deleted_status(cell, row, c.number);
            if (c.use != ColumnUse::field) continue;
            out.texts[c.field] = field_text(catalogue_columns[c.field], c.heading, cell, row, tally);
        }
        return out;
    }

private:
    static std::optional<std::size_t> field_named(std::string_view heading, const std::vector<std::string>& headings) {
        for (std::size_t f = 0; f < catalogue_column_count; ++f)
            if (same_heading(heading, headings[f])) return f;
        // A renamed field also answers to its default label.
        for (std::size_t f = 0; f < catalogue_column_count; ++f) {
            const CatalogueColumn& c = catalogue_columns[f];
            if (c.label && same_heading(heading, storage::label_table[static_cast<std::size_t>(c.label - 1)].default_text) &&
                std::none_of(headings.begin(), headings.end(), [&](const std::string& h) { return same_heading(h, heading); }))
                return f;
        }
        return std::nullopt;
    }

    static bool deleted_status(const std::string& cell, std::uint64_t row, std::size_t column) {
        const std::string s = trimmed(cell);
        if (s.empty() || same_heading(s, status_saved)) return false;
        if (same_heading(s, status_deleted)) return true;
        throw RowError{row, "row " + std::to_string(row) + ", column " + std::to_string(column) + ": the status " +
                                quoted(s) + " is neither " + std::string(status_saved) + " nor " +
                                std::string(status_deleted)};
    }

    static std::string field_text(const CatalogueColumn& c, const std::string& heading, const std::string& cell,
                                  std::uint64_t row, Tally& tally) {
        const std::string where = "row " + std::to_string(row) + ": " + heading;
        std::string utf8 = cell;
        if (c.number && !trimmed(cell).empty()) {
            if (const std::optional<std::string> number = plain_decimal(cell)) {
                utf8 = *number;
            } else {
                ++tally.p.not_numbers;
                tally.note(row, where + " " + quoted(trimmed(cell)) + " is not a number (kept as text)");
            }
        }
        std::uint64_t replaced = 0;
        std::string text = typed_text(utf8, replaced);
        if (replaced) {
            tally.p.replaced += replaced;
            tally.note(row, where + " has " + std::to_string(replaced) +
                                (replaced == 1 ? " character" : " characters") + " the PC character set lacks (taken as ?, blank or the closest)");
        }
        // Trailing blanks are the field's filling anyway.
        const std::size_t end = text.find_last_not_of(' ');
        text.erase(end == std::string::npos ? 0 : end + 1);
        if (text.size() > c.field.width) {
            text.resize(c.field.width);
            ++tally.p.cut_fields;
            tally.note(row, where + " cut to " + std::to_string(c.field.width) + " characters");
        }
        return text;
    }

    std::vector<ImportColumn> columns_;
    int level_after_ = 0;
};

// The highest entry whose status counts it in use (1..12), or 0.
RecordNumber highest_occupied(platform::FileSystem& fs, const CatalogueFacts& facts) {
    if (!facts.main_file) return 0;
    const auto main = open_main_file(fs, facts);
    for (RecordNumber n = facts.records; n >= 1; --n) {
        main->read(n);
        if (occupied(main->record().integer(EntryRecord::status))) return n;
    }
    return 0;
}

std::string failure_words(int number) { return "error " + std::to_string(number) + " (" + std::string(error_words(number)) + ")"; }

// Why the index feature, when on, cannot be kept by an import.
std::string index_problem(platform::FileSystem& fs, const CatalogueFacts& facts) {
    for (const IndexState& s : inspect_indexes(fs, facts)) {
        if (s.condition == IndexCondition::sound) continue;
        const std::string what = s.condition == IndexCondition::missing ? "is missing" : s.condition == IndexCondition::damaged ? "is damaged" : "has no file name";
        return "the index feature is on, but index " + std::to_string(s.number) + (s.file.empty() ? "" : " (" + s.file + ")") +
               " " + what + ": rebuild the indexes, or turn the index feature off, first";
    }
    return {};
}

bool tick(const ImportOptions& options, std::uint64_t rows, const csv::Reader& reader, std::uint64_t bytes) {
    if (!options.progress || rows % tick_rows != 0) return true;
    return options.progress(bytes ? static_cast<double>(reader.bytes_read()) / static_cast<double>(bytes) : 1.0);
}

}  // namespace

ImportPreview preview_import(platform::FileSystem& fs, std::string_view host_path, const ImportOptions& options) {
    ImportPreview p;
    Tally tally{p, options.most_notes};
    bool reading_file = false;  // the catalogue read, the spreadsheet file opened
    try {
        const CatalogueFacts facts = read_catalogue_facts(fs, options.catalogue);
        p.level = facts.parameters.level;
        p.new_catalogue = !facts.main_file;
        // A catalogue the import makes has no index files yet: the rebuild
        // makes them afterwards.
        p.index_upkeep = facts.settings.index_on && facts.main_file;
        if (p.index_upkeep) {
            if (std::string why = index_problem(fs, facts); !why.empty()) {
                p.error = std::move(why);
                return p;
            }
        }
        const RecordNumber highest = highest_occupied(fs, facts);
        p.first_entry = sound_entry_count(facts.parameters.entry_count, facts.records, highest) + 1;
        const std::uint64_t room = static_cast<std::uint64_t>(storage::max_record_number - (p.first_entry - 1));
        const std::uint64_t most = options.most_rows ? std::min(options.most_rows, room) : room;

        reading_file = true;
        auto file = fs.open_path(host_path, platform::OpenMode::read_only);
        p.bytes = file->size();
        csv::Reader reader(*file);
        std::vector<std::string> fields;
        if (!reader.next(fields)) {
            p.error = "the file is empty: there is no header row";
            return p;
        }
        const RowMapper mapper(fields, facts.parameters.labels, p.level, highest == 0);
        p.columns = mapper.columns();
        p.level_after = mapper.level_after();
        if (!mapper.any_known()) {
            const bool other_separator = fields.size() == 1 && fields[0].find_first_of(";\t") != std::string::npos;
            p.error = other_separator ? "row 1: the fields are not separated by commas (save the file as CSV with commas)"
                                      : "row 1: no heading is one of this catalogue's (TYPE, DESCRIPTION, ..., STATUS): "
                                        "the header row is missing";
            return p;
        }
        while (reader.next(fields)) {
            const std::optional<ImportRow> row = mapper.map(fields, reader.row(), tally);
            if (!row) continue;
            if (p.rows == most)
                throw RowError{reader.row(), "row " + std::to_string(reader.row()) + ": more rows than the catalogue has room for (" +
                                                 grouped(most) + " entries)"};
            ++p.rows;
            if (row->deleted) ++p.deleted;
            if (p.first_rows.size() < preview_rows) p.first_rows.push_back(*row);
            if (!tick(options, p.rows, reader, p.bytes)) {
                p.stopped = true;
                return p;
            }
        }
        // The import reads the file again: it must be a file that stays.
        if (reader.bytes_read() != p.bytes)
            p.error = "the file is not a plain file (a pipe or a device?) or it changed while it was read: save it as a file first";
        else if (p.rows == 0)
            p.error = "the file holds no rows after its header row: there is nothing to import";
    } catch (const csv::CsvError& e) {
        p.error = csv::error_text(e);
    } catch (const RowError& e) {
        p.error = e.text;
    } catch (const Failure& f) {
        p.error = std::string(reading_file ? "the file" : "the catalogue") + " cannot be read: " + failure_words(f.number);
    } catch (const std::bad_alloc&) {
        p.error = "there is not memory enough to read the file";
    }
    return p;
}

namespace {

// The indexes an import keeps, closed however it ends.
struct OpenIndexes {
    index::IndexStore store;
    index::IndexHandles handles{};
    explicit OpenIndexes(platform::FileSystem& fs) : store(fs) {}
    ~OpenIndexes() { index::close_indexes(store, handles); }
};

storage::FillPage fill_from(const ImportRow& row) {
    return [&row](int page, storage::RecordBuffer& record) {
        for (std::size_t i = 0; i < catalogue_columns.size(); ++i)
            if (catalogue_columns[i].page == page) record.set_text(catalogue_columns[i].field, row.texts[i]);
        if (page == 1 && row.deleted) record.set_integer(EntryRecord::status, storage::entry_status::deleted);
    };
}

}  // namespace

ImportResult run_import(platform::FileSystem& fs, std::string_view host_path, const ImportPreview& preview,
                        const ImportOptions& options) {
    ImportResult r;
    if (!preview.ok()) {
        r.why = preview.error;
        r.outcome = ImportOutcome::changed;
        return r;
    }
    storage::CatalogueFiles files(fs);
    try {
        const CatalogueFacts facts = read_catalogue_facts(fs, options.catalogue);
        auto file = fs.open_path(host_path, platform::OpenMode::read_only);
        if (file->size() != preview.bytes) {
            r.outcome = ImportOutcome::changed;
            r.why = "the file is not as long as when it was read (" + grouped(preview.bytes) + " bytes, now " +
                    grouped(file->size()) + ")";
            return r;
        }
        csv::Reader reader(*file);
        std::vector<std::string> fields;
        reader.next(fields);
        ImportPreview scratch;
        Tally tally{scratch, 0};
        const RowMapper mapper(fields, facts.parameters.labels, preview.level, preview.level_after != preview.level);
        const auto same_use = [](const ImportColumn& a, const ImportColumn& b) { return a.use == b.use && a.field == b.field; };
        if (!std::equal(mapper.columns().begin(), mapper.columns().end(), preview.columns.begin(), preview.columns.end(), same_use)) {
            r.outcome = ImportOutcome::changed;
            r.why = "the header row is not as when the file was read";
            return r;
        }

        BackupOptions backup = options.backup;
        backup.catalogue = options.catalogue;
        backup.reason = BackupReason::before_import;
        r.backup = make_backup(fs, backup);
        if (preview.level_after != facts.parameters.level) {
            files.set_names(facts.names);
            storage::store_level(files, static_cast<std::int16_t>(preview.level_after));
        }
        const storage::Parameters parameters = storage::open_catalogue(files, facts.names);
        OpenIndexes indexes(fs);
        if (preview.index_upkeep) {
            const index::IndexOpening opened = index::open_indexes(indexes.store, indexes.handles, facts.names.catalogue_name);
            if (!opened.opened()) {
                r.error = opened.code;
                r.failed_index = opened.failed_index;
                return r;
            }
        }
        RecordNumber n = preview.first_entry;
        RecordNumber last_entry = parameters.last_entry;
        for (;;) {
            if (!reader.next(fields)) break;
            const std::optional<ImportRow> row = mapper.map(fields, reader.row(), tally);
            if (!row) continue;
            r.row = reader.row();
            if (r.imported == preview.rows) {
                r.outcome = ImportOutcome::changed;
                r.why = "the file has more rows than when it was read";
                return r;
            }
            // A slot an entry held before may have left its keys behind.
            if (preview.index_upkeep) {
                storage::RecordFile& main = files.main_file();
                main.read(n);
                const index::EntryKeys old = storage::key_texts(main.record());
                if (index::holds_keys(old)) index::remove_entry_keys(indexes.store, indexes.handles, old, n);
            }
            const storage::KeyTexts keys = storage::save_entry_records(
                files, {n, true, preview.level_after, last_entry, static_cast<double>(n)}, fill_from(*row));
            last_entry = n;
            if (r.imported++ == 0) r.first = n;
            r.last = n;
            if (row->deleted) ++r.deleted;
            if (preview.index_upkeep) {
                const index::KeyUpkeep kept = index::add_entry_keys(indexes.store, indexes.handles, keys, n);
                if (!kept.ok()) {
                    r.error = kept.code;
                    r.failed_index = kept.failed_index;
                    return r;
                }
            }
            ++n;
            if (!tick(options, r.imported, reader, preview.bytes)) {
                r.outcome = ImportOutcome::stopped;
                return r;
            }
        }
        r.row = 0;
        r.outcome = r.imported == preview.rows ? ImportOutcome::done : ImportOutcome::changed;
        if (r.outcome == ImportOutcome::changed) r.why = "the file has fewer rows than when it was read";
    } catch (const Failure& f) {
        r.outcome = ImportOutcome::failed;
        r.error = f.number;
    } catch (const csv::CsvError& e) {  // the file changed since the preview read it
        r.outcome = ImportOutcome::changed;
        r.row = e.row;
        r.why = csv::error_text(e);
    } catch (const RowError& e) {
        r.outcome = ImportOutcome::changed;
        r.row = e.row;
        r.why = e.text;
    } catch (const std::bad_alloc&) {
        r.outcome = ImportOutcome::failed;
        r.error = 7;  // out of memory
    }
    if (options.progress && r.outcome == ImportOutcome::done) options.progress(1.0);
    return r;
}

}  // namespace velm::utility
