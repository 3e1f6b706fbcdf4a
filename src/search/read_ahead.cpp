#include "search/read_ahead.hpp"

#include <algorithm>

#include "index/index_codes.hpp"

namespace velm::search {

using app::App;
using app::EntriesAhead;

namespace {

// The keyboard is looked at every so many entries taken.
constexpr std::size_t entries_between_looks = 256;

bool reads_ahead(const App& app) {
    const app::OutputMode mode = app.search.output_mode;
    return app.search.read_ahead_bytes > 0 && (app::is_printer_mode(mode) || app::is_disk_mode(mode));
}

// The files whose records each entry reads (its load), by level.
template <class Each>
void for_each_entry_file(App& app, Each each) {
    storage::CatalogueFiles& files = app.files;
    if (files.main_open()) each(files.main_file());
    if (app.level() > 2 && files.advanced_open()) each(files.advanced_file());
    if (app.level() > 4 && files.shared_holds() == storage::SharedFile::insurance) each(files.insurance_file());
}

std::size_t entries_a_batch(App& app) {
    std::size_t bytes = 0;
    for_each_entry_file(app, [&](storage::RecordFile& f) { bytes += f.record_length(); });
    return std::max<std::size_t>(1, app.search.read_ahead_bytes / std::max<std::size_t>(1, bytes));
}

void clear(EntriesAhead& a) {
    a.keys.clear();
    a.key_ends.clear();
    a.records.clear();
    a.given = 0;
    a.end_code = index::code::ok;
    a.end_given = false;
}

// The next batch from the store's cursor, and its records read. A key
// waiting stops the taking and the reading early: the walk then meets it
// sooner.
void take_batch(App& app, index::Handle handle, const TakeAfter& take_after) {
    EntriesAhead& a = app.search.ahead;
    console::Console& c = app.console;
    clear(a);
    a.index = handle;
    const std::size_t most = entries_a_batch(app);
    std::int64_t record = 0;
    while (a.records.size() < most) {
        const int code = app.index_store.index_seek(handle, a.key, record, 1);
        if (code != index::code::ok) {
            a.end_code = code;
            break;
        }
        a.keys += a.key;
        a.key_ends.push_back(static_cast<std::uint32_t>(a.keys.size()));
        a.records.push_back(record);
        if (!take_after(a.key)) break;
        if (a.records.size() % entries_between_looks == 0 && c.input_pending()) break;
    }
    a.numbers.clear();
    for (std::int64_t r : a.records)
        if (r > 0) a.numbers.push_back(r);
    const auto go_on = [&c] { return !c.input_pending(); };
    for_each_entry_file(app, [&](storage::RecordFile& f) { f.hold(a.numbers, go_on); });
}

}  // namespace

int next_walked_entry(App& app, index::Handle handle, std::string& key, std::int64_t& record,
                      const TakeAfter& take_after) {
    if (!reads_ahead(app)) return app.index_store.index_seek(handle, key, record, 1);
    EntriesAhead& a = app.search.ahead;
    if (a.index != handle) end_read_ahead(app);
    if (a.given == a.records.size()) {
        if (a.index != 0 && a.end_code != index::code::ok) {
            // The code that ended the taking, once; after it the store again.
            if (!a.end_given) {
                a.end_given = true;
                return a.end_code;
            }
            end_read_ahead(app);
            return app.index_store.index_seek(handle, key, record, 1);
        }
        take_batch(app, handle, take_after);
        if (a.records.empty()) {
            a.end_given = true;
            return a.end_code;
        }
    }
    const std::size_t from = a.given == 0 ? 0 : a.key_ends[a.given - 1];
    key.assign(a.keys, from, a.key_ends[a.given] - from);
    record = a.records[a.given];
    ++a.given;
    return index::code::ok;
}

void end_read_ahead(App& app) noexcept {
    EntriesAhead& a = app.search.ahead;
    if (a.index == 0) return;
    // Back over the entries the walk has not had; a failed next left the
    // cursor after the last, an index that could not be read where it was.
    std::size_t back = a.records.size() - a.given;
    if (a.end_code == index::code::no_entry && !a.end_given) ++back;
    std::string key;
    std::int64_t record = 0;
    for (; back > 0; --back) (void)app.index_store.index_seek(a.index, key, record, -1);
    a = EntriesAhead{};
    for_each_entry_file(app, [](storage::RecordFile& f) { f.release_held(); });
}

}  // namespace velm::search
