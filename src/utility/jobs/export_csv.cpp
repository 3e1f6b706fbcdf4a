#include "utility/jobs/export_csv.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "errors/failure.hpp"
#include "platform/cp437.hpp"
#include "utility/jobs/catalogue_columns.hpp"
#include "utility/jobs/catalogue_entries.hpp"
#include "utility/jobs/csv.hpp"

namespace velm::utility {

using storage::EntryRecord;

std::string field_utf8(std::string_view stored) { return cp437::to_utf8(unfilled(stored)); }

namespace {

constexpr std::size_t flush_bytes = 1 << 20;
constexpr storage::RecordNumber tick_every = 4096;

class Output {
public:
    explicit Output(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}
    std::string& buffer() { return buffer_; }
    void flush_if_full() {
        if (buffer_.size() >= flush_bytes) flush();
    }
    void flush() {
        file_->write_at(written_, std::as_bytes(std::span(buffer_.data(), buffer_.size())));
        written_ += buffer_.size();
        buffer_.clear();
    }
    void finish() {
        flush();
        file_->sync();
    }
    // What was written goes: no one takes half a list for the whole one.
    void empty() noexcept {
        try {
            file_->truncate(0);
        } catch (const Failure&) {
        }
    }
    std::uint64_t written() const { return written_; }

private:
    std::unique_ptr<platform::File> file_;
    std::string buffer_;
    std::uint64_t written_ = 0;
};

}  // namespace

bool names_catalogue_file(std::string_view host_path) {
    static constexpr std::array<std::string_view, 7> extensions{"DAT", "DA2", "DA3", "PTO", "NDX", "LCK", "RST"};
    const std::size_t slash = host_path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? host_path : host_path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return false;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

ExportResult export_catalogue(platform::FileSystem& fs, std::string_view host_path, const ExportOptions& options) {
    ExportResult r;
    if (names_catalogue_file(host_path)) {
        r.outcome = ExportOutcome::catalogue_file_name;
        return r;
    }
    const CatalogueFacts facts = read_catalogue_facts(fs);
    if (!facts.main_file) {
        r.outcome = ExportOutcome::no_catalogue;
        return r;
    }
    CatalogueEntries entries(fs, facts);
    const int pages = pages_of_level(facts.parameters.level);
    const std::vector<std::string> headings = column_headings(facts.parameters.labels, pages);
    r.columns = headings.size();

    Output out(fs.open_path(host_path, platform::OpenMode::output));
    std::vector<csv::Field> fields;
    for (const std::string& h : headings) fields.push_back({h});
    csv::append_row(out.buffer(), fields);

    std::vector<std::string> texts(headings.size());
    try {
        for (storage::RecordNumber n = 1; n <= facts.records; ++n) {
            if (options.progress && n % tick_every == 0 &&
                !options.progress(static_cast<double>(n) / static_cast<double>(facts.records))) {
                out.empty();
                r.outcome = ExportOutcome::stopped;
                return r;
            }
            const int status = entries.read_main(n);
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
                text = cp437::to_utf8(entries.text(c));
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
        out.finish();
    } catch (...) {
        out.empty();
        throw;
    }
    if (options.progress) options.progress(1.0);
    r.bytes = out.written();
    return r;
}

}  // namespace velm::utility
