/*
 * Lets the user switch to another catalogue or change the level of the open one. Both screens
 * store the choice on disk and return full_restart, so the start-up chain reads it back and
 * nothing here updates app.catalogue. The name goes to the settings and is asked for again until
 * it passes both checks, while the level goes into the catalogue's own files and gets a single key
 * press.
 */
#include "app/selection_screens.hpp"

#include <array>

#include "console/keys.hpp"
#include "storage/catalogue_files.hpp"
#include "storage/settings_file.hpp"

namespace velm::app {

Place name_selection(App& app) {
    console::Console& c = app.console;
    c.clear_page();
    for (;;) {
        c.write_text("Current Filename: " + app.catalogue.names.base_name, true);
        c.end_line();
        c.write_text("Enter drive and file name to use: ");
        std::optional<std::string> typed = c.read_line();
        // Without a catalogue open (the one named was open in another
        // window) there is no menu to go back to: try that one again.
        if (!typed) return app.files.locked_names() ? Place::main_menu : Place::catalogue_reload;
        // The typed line ends where the user pressed Enter.
        c.end_line();
        // Enter alone picks VELM, not the current name shown above.
        std::string name = typed->empty() ? std::string("VELM") : *typed;
        c.end_line();
        c.write_text("SAVING NEW NAME... ");
        bool accepted = catalogue_name_length_ok(name);
        if (accepted) {
            c.write_text("LENGTH ");
            c.write_number(static_cast<double>(name.size()));
            c.write_text(" VERIFY " + name + "  ");
            accepted = catalogue_name_characters_ok(name);
        }
        if (accepted) {
            storage::store_catalogue_name(app.files, name + ".DAT");
            // Without this flag take_catalogue keeps the catalogue already held and ignores the
            // name just stored.
            app.catalogue_chosen = true;
            return Place::full_restart;
        }
        c.end_line();
        c.write_text("INVALID FILENAME. ENTER ANOTHER FILENAME.", true);
        c.end_line();
    }
}

namespace {

struct LevelChoice {
    std::uint8_t key;
    std::int16_t level;
};
constexpr std::array<LevelChoice, 3> level_choices{{
    {console::key::f1, 1},
    {console::key::f3, 3},
    {console::key::f5, 5},
}};

// Ranges, not exact levels: 2 reads as ADVANCED like 3, and 6 or more gives the error text.
std::string_view level_description(int level) {
    if (level < 2) return "   COLLECTOR";
    if (level < 4) return "    ADVANCED";
    if (level < 6) return "    INSURANCE";
    return " THERE IS AN ERROR - SELECT A VERSION.";
}

}  // namespace

Place level_selection(App& app) {
    console::Console& c = app.console;
    c.clear_page();
    c.write_text(std::string(1, static_cast<char>(17)) + " SELECT VERSION " + std::string(1, static_cast<char>(16)), true);
    c.move_cursor(5, 1);
    c.write_text("Current version is:" + std::string(level_description(app.catalogue.level)), true);
    for (std::string_view line : {"", "F1 - Collector", "", "F3 - Advanced", "", "F5 - Insurance"}) c.write_text(line, true);
    c.move_cursor(15, 1);
    c.write_text("Select One: ", true);

    // Column 13 is the cell right after the 12-character prompt that starts in column 1.
    c.move_cursor(15, 13);
    const std::string k = c.next_key();
    const LevelChoice* choice = nullptr;
    for (const LevelChoice& lc : level_choices)
        if (console::is_key(k, lc.key)) choice = &lc;
    // Any other key stores nothing; the reload then leads back to the menu.
    if (!choice) return Place::catalogue_reload;

    app.files.use_parameter_file();
    c.write_text(" VERSION SELECTED", true);
    c.discard_key();
    {
        // Declared before the change, so destroyed after it: the hold outlasts the commit, and
        // both end before the restart.
        const auto saving = app.files.hold_saves();
        storage::CatalogueChange change(app.files);
        storage::store_level(app.files, choice->level);
        change.commit();
    }
    return Place::full_restart;
}

}  // namespace velm::app
