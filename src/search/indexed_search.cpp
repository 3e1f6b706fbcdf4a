#include "search/indexed_search.hpp"

#include <array>

#include "console/keys.hpp"
#include "form/entry_records.hpp"
#include "form/form_keys.hpp"
#include "form/form_layout.hpp"
#include "index/index_codes.hpp"
#include "search/criteria.hpp"
#include "search/read_ahead.hpp"
#include "search/search_flow.hpp"

namespace velm::search {

using app::App;
using app::Place;

namespace {

// The field of the main record each key index is kept on.
constexpr std::array<storage::FieldSpec, index::key_index_count> index_fields{
    storage::EntryRecord::type, storage::EntryRecord::description, storage::EntryRecord::source_mfgr};

index::Handle handle_of(const App& app, int index) { return app.index_handles[static_cast<std::size_t>(index - 1)]; }

void blank_rows(App& app, int first, int last, int col, int count) {
    for (int row = first; row <= last; ++row) app.console.blank(row, col, count);
}

// The index cannot serve; the user chooses: Escape ends the search with the
// total so far, F1 makes a new entry of what the form holds, any other key
// searches the whole catalogue without the index.
Flow fallback_prompt(App& app) {
    console::Console& c = app.console;
    c.write_at(21, 48, "Push ESC, F1, or any other");
    c.write_at(22, 48, "key for non-indexed search...");
    const std::string k = c.next_key();
    if (console::first_code(k) == console::key::escape) return leave(Place::end_of_search);
    if (console::is_key(k, console::key::f1)) {
        auto& form = app.form;
        form.page_painted[1] = false;
        form.form_title = " INFORMATION ENTRY SCREEN ";
        form.form_mode = app::FormMode::new_entry;
        app.catalogue.current_entry = app.catalogue.entry_count + 1;
        form::paint_page(app, 1);
        form::draw_page_cells(app, 1);
        form::scan_free_entry(app);
        form::show_form(app);
        return leave(Place::form_loop);
    }
    app.index_on = false;  // until the print/search screen opens again
    blank_rows(app, 20, 22, 48, 32);
    return go(Step::sequential_scan);
}

Flow end_of_walk(App& app) {
    end_read_ahead(app);
    show_owed_delivery(app);
    app.console.blank(16, 48, 30);
    app.console.write_at(20, 48, "NO OTHER MATCHES IN INDEX.");
    return fallback_prompt(app);
}

// The lookup failed for another reason than a missing key: the search goes
// on without the index.
Flow index_error(App& app, int code) {
    console::Console& c = app.console;
    c.move_cursor(20, 1);
    c.write_text("7660 - ERROR DETECTED IN SEARCHING INDEX - CODE: ");
    c.write_number(code);
    c.end_line();
    app.index_on = false;
    c.write_at(22, 1, "Push any key for non-indexed search... ");
    (void)c.wait_key();
    blank_rows(app, 20, 22, 1, 79);
    return go(Step::sequential_scan);
}

// One step of the walk (mode 1 forwards, -1 backwards); index entries that
// carry no entry number are passed over. The walk ends at the first entry
// whose field no longer holds the criterion.
// Forwards the entries come from those taken ahead while their keys hold the
// criterion (and the first after them, whose record ends the walk).
Flow walk(App& app, int mode) {
    app::SearchState& s = app.search;
    if (mode != 1) end_read_ahead(app);
    const auto holds_criterion = [&s](std::string_view key) { return contains(key, s.index_criterion); };
    std::string& key = s.walked_key;  // its storage kept from step to step
    std::int64_t record = 0;
    int code = index::code::ok;
    do {
        key = s.cursor_key;
        record = s.cursor_record;
        code = mode == 1 ? next_walked_entry(app, s.search_index, key, record, holds_criterion)
                         : app.index_store.index_seek(s.search_index, key, record, mode);
    } while (code == index::code::ok && record <= 0);
    if (code == index::code::no_entry) return end_of_walk(app);
    if (code != index::code::ok) {
        show_owed_delivery(app);
        console::Console& c = app.console;
        c.move_cursor(19, 1);
        c.write_text("CAN'T FIND ANY OTHER MATCHING ENTRY IN INDEX.  CODE:");
        c.write_number(code);
        c.end_line();
        c.write_at(20, 1, "Push any key for menu... ");
        (void)c.wait_key();
        return leave(Place::full_restart);
    }
    s.cursor_key = key;
    s.cursor_record = record;
    take_indexed_candidate(app);
    const std::string_view field =
        app.files.main_file().record().text_view(index_fields[static_cast<std::size_t>(s.chosen_index - 1)]);
    if (!contains(field, s.index_criterion)) return end_of_walk(app);
    return go(Step::examine_entry);
}

}  // namespace

int seek_criterion(App& app, int index, std::string_view criterion) {
    app::SearchState& s = app.search;
    s.index_criterion = std::string(criterion.substr(0, index::key_length));
    s.resume_text = s.index_criterion;
    s.search_index = handle_of(app, index);
    s.last_index = s.search_index;
    std::string key = s.index_criterion;
    std::int64_t record = s.cursor_record;
    const int code = app.index_store.index_seek(s.search_index, key, record, 0);
    if (code == index::code::ok) {
        s.cursor_key = key;
        s.cursor_record = record;
    }
    return code;
}

void take_indexed_candidate(App& app) {
    app::SearchState& s = app.search;
    s.scan_entry = s.cursor_record;
    app.catalogue.current_entry = s.cursor_record;
    app.files.main_file().read(s.scan_entry);
}

Flow begin_indexed_search(App& app) {
    app::SearchState& s = app.search;
    const app::CriteriaSet& set = s.criteria_set;
    s.chosen_index = set[2].in_force ? 2 : set[3].in_force ? 3 : 1;
    const int code = seek_criterion(app, s.chosen_index, set[s.chosen_index].text);
    if (code == index::code::not_found || code == index::code::no_entry) {
        app.normal_colours();
        app.console.write_at(20, 48, "CAN'T FIND IN INDEX   ");
        return fallback_prompt(app);
    }
    if (code != index::code::ok) return index_error(app, code);
    // A damaged index entry without an entry number: the walk passes it.
    if (s.cursor_record <= 0) return go(Step::next_index_match);
    take_indexed_candidate(app);
    return go(Step::examine_entry);
}

Flow next_index_match(App& app) { return walk(app, 1); }

Flow previous_index_match(App& app) { return walk(app, -1); }

void restore_index_position(App& app) {
    app::SearchState& s = app.search;
    std::string key;
    std::int64_t record = 0;
    (void)app.index_store.index_seek(s.search_index, key, record, -2);
    // resume_text stays the criterion: a key that the save took away must
    // not send the walk to the start of the index.
    key = s.resume_text;
    (void)app.index_store.index_seek(s.search_index, key, record, 0);
    (void)app.index_store.index_seek(s.search_index, key, record, -1);
}

}  // namespace velm::search
