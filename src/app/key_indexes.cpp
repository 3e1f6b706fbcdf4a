#include "app/key_indexes.hpp"

#include "index/index_codes.hpp"

namespace velm::app {
namespace {

void index_off(App& app) {
    app.console.write_at(25, 1, " THE INDEX IS OFF... ");
    app.index_on = false;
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
    const index::IndexOpening r = index::open_indexes(app.index_store, app.index_handles, app.catalogue_name);
    switch (r.names) {
        case index::IndexNamesResult::digit: return digit_message(app);
        // A name that gives no index names (only a damaged settings file
        // holds one) is taken as a catalogue without index files.
        case index::IndexNamesResult::no_names: index_off(app); return std::nullopt;
        case index::IndexNamesResult::ok: break;
    }
    if (r.code == index::code::file_not_found) index_off(app);
    else if (r.code != index::code::ok) cannot_use_indexes(app);
    return std::nullopt;
}

void close_indexes(App& app) { index::close_indexes(app.index_store, app.index_handles); }

}  // namespace velm::app
