#include "app/key_indexes.hpp"

#include "index/index_codes.hpp"

namespace velm::app {
namespace {

void index_off(App& app) {
    app.console.write_at(25, 1, " THE INDEX IS OFF... ");
    app.index_on = false;
    app.index_upkeep = false;
}

void cannot_use_indexes(App& app) {
    console::Console& c = app.console;
    c.clear_page();
    c.move_cursor(22, 1);
    for (std::string_view line : {"CAN'T USE and/or FIND THE INDEXES", "", "GO TO THE UTILITIES AND EITHER TURN ON", "",
                                  "THE INDEX FEATURE OR REBUILD YOUR INDEXES.", "", ""})
        c.write_text(line, true);
    c.write_text("Push any key to continue... ");
    (void)c.wait_key();
}

Place digit_message(App& app) {
    console::Console& c = app.console;
    c.clear_page();
    c.move_cursor(5, 1);
    c.write_text("You are using filename: " + app.catalogue_name, true);
    for (std::string_view line : {"", "Numbers may not be used in a filename.", ""}) c.write_text(line, true);
    c.write_text("Push any key for menu... ");
    (void)c.wait_key();
    return Place::name_selection;
}

}  // namespace

std::optional<Place> open_indexes(App& app) {
    app.index_upkeep = false;
    const index::IndexOpening r = index::open_indexes(app.index_store, app.index_handles, app.catalogue_name);
    switch (r.names) {
        case index::IndexNamesResult::digit: return digit_message(app);
        // A name that gives no index names (only a damaged settings file
        // holds one) is taken as a catalogue without index files.
        case index::IndexNamesResult::no_names: index_off(app); return std::nullopt;
        case index::IndexNamesResult::ok: break;
    }
    if (r.code == index::code::file_not_found) {
        index_off(app);
        return std::nullopt;
    }
    if (r.code != index::code::ok) {
        // An index that breaks the rules is never used, nor written: the
        // feature is off for this run (the settings keep the switch, for
        // the utilities' rebuild to bring the files back).
        cannot_use_indexes(app);
        close_indexes(app);
        app.index_on = false;
        return std::nullopt;
    }
    app.index_upkeep = app.index_on_saved;
    return std::nullopt;
}

void close_indexes(App& app) { index::close_indexes(app.index_store, app.index_handles); }

namespace {

void write_code_line(console::Console& c, int code) {
    c.write_text("INDEXING ERROR CODE ");
    c.write_number(code);
    c.end_line();
}

}  // namespace

void remove_entry_keys(App& app, const EntryKeys& keys, storage::RecordNumber entry) {
    if (!app.index_upkeep) return;
    console::Console& c = app.console;
    const index::KeyUpkeep r = index::remove_entry_keys(app.index_store, app.index_handles, keys, entry);
    if (r.some_missing)
        for (int row = 19; row <= 22; ++row) c.blank(row, 47, 32);
    if (r.ok()) return;
    // What the save wrote goes to the device before the screen waits.
    app.files.journaled().commit_so_far();
    c.move_cursor(19, 1);
    c.write_text("7270 - INDEXING PROBLEM - CAN NOT DELETE EXISTING INDEX ENTRY.", true);
    write_code_line(c, r.code);
    c.end_line();
    c.write_text("Push any key to complete catalog changes... ");
    (void)c.wait_key();
}

std::optional<Place> add_entry_keys(App& app, const EntryKeys& keys, storage::RecordNumber entry) {
    if (!app.index_upkeep) return std::nullopt;
    const index::KeyUpkeep r = index::add_entry_keys(app.index_store, app.index_handles, keys, entry);
    if (r.ok()) return std::nullopt;
    // The entry is saved, as the screen says, before it waits.
    app.files.journaled().commit_so_far();
    console::Console& c = app.console;
    c.clear_page();
    c.write_text("7470 - INDEXING PROBLEM - ENTRY WAS SAVED IN CATALOG, BUT NOT IN INDEX.", true);
    c.end_line();
    write_code_line(c, r.code);
    c.end_line();
    c.write_text("Push any key for menu... ");
    (void)c.wait_key();
    return Place::full_restart;
}

}  // namespace velm::app
