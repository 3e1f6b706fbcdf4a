#include "app/main_menu.hpp"

#include <array>

#include "app/key_indexes.hpp"
#include "console/keys.hpp"
#include "console/pictures.hpp"
#include "errors/failure.hpp"
#include "storage/catalogue_names.hpp"
#include "storage/settings_file.hpp"

namespace velm::app {
namespace {

struct MenuItem {
    int row;
    std::string_view text;  // items 5 and 6 are pictures
    Place function;
};

constexpr int item_column = 28;
constexpr std::array<MenuItem, 6> menu_items{{
    {5, " <1> Make New Entries ", Place::new_entry_form},
    {7, " <2> Edit An Existing Entry ", Place::edit_selection},
    {9, " <3> Search / Printed Reports ", Place::search_screen},
    {11, " <4> Catalog Utilities ", Place::hand_over},
    {13, " <5> File Name [ \\        \\ ] ", Place::name_selection},
    {15, " <6> Level [ \\          \\ ] ", Place::level_selection},
}};

std::string item_text(const App& app, int item) {
    const MenuItem& m = menu_items[static_cast<std::size_t>(item - 1)];
    if (item == 5) return console::format_picture(m.text, app.catalogue.names.base_name);
    if (item == 6) return console::format_picture(m.text, app.catalogue.level_name);
    return std::string(m.text);
}

void write_item(App& app, int item, bool selected) {
    if (selected) app.console.reverse_colours(app.colours.foreground, app.colours.background, 0);
    else app.console.normal_colours(app.colours.foreground, app.colours.background, 0);
    app.console.write_at(menu_items[static_cast<std::size_t>(item - 1)].row, item_column, item_text(app, item));
}

void paint_menu(App& app) {
    console::Console& c = app.console;
    if (!app.single_page_mode) c.select_pages(1, 1);
    app.normal_colours();
    app.form.form_page = 1;
    c.clear_page();
    const std::string bar(22, static_cast<char>(178));
    c.write_text(bar + "  FOR MEMORABILIA COLLECTIONS  " + bar);

    c.reverse_colours(app.colours.foreground, app.colours.background, 0);
    c.write_at(25, 1, " F1 - TOGGLE COLOR ");
    c.write_at(25, 33, " INDEX [     ] ");
    c.write_at(25, 42, app.index_on ? "ON " : "OFF");
    c.write_at(25, 69, " F10 - DOS ");

    app.form.form_mode = FormMode::new_entry;
    app.form.clear_painted();

    write_item(app, 1, true);
    for (int item = 2; item <= 4; ++item) write_item(app, item, false);
    if (app.single_page_mode) {
        c.write_at(1, 2, std::string(1, static_cast<char>(176)));
        c.write_at(1, 78, std::string(1, static_cast<char>(176)));
    }
    app.form.running_total = 0;
    app.search.scan_entry = 1;
    write_item(app, 5, false);
    write_item(app, 6, false);

    c.write_at(19, 30, "Select a function: ");
    c.blank(19, 48, 30);
    app.first_start = false;
}

Place colour_toggle(App& app) {
    const bool white = app.colours.foreground == 7;
    app.console.discard_key();
    storage::store_colours(app.files, white ? 15 : 7, white ? 1 : 0);
    return Place::catalogue_reload;
}

// The function a one-character key starts from the menu, if any.
std::optional<Place> function_of_key(std::uint8_t code) {
    if (code >= '1' && code <= '6') return menu_items[static_cast<std::size_t>(code - '1')].function;
    if (code == console::key::escape) return Place::exit_program;
    return std::nullopt;
}

}  // namespace

Place main_menu(App& app) {
    paint_menu(app);
    console::Console& c = app.console;
    int selected = 1;
    for (;;) {
        c.move_cursor(19, 48, true);
        c.normal_colours(app.colours.foreground, app.colours.background, 0);
        const std::string k = c.next_key();
        if (console::is_two_char(k)) {
            const std::uint8_t scan = console::last_code(k);
            if (scan != console::scan::down && scan != console::scan::up) continue;
            write_item(app, selected, false);
            if (scan == console::scan::down) selected = selected == 6 ? 1 : selected + 1;
            else selected = selected == 1 ? 6 : selected - 1;
            write_item(app, selected, true);
            continue;
        }
        const std::uint8_t code = console::first_code(k);
        if (code == console::key::f1) return colour_toggle(app);
        if (code == console::key::enter) {
            c.write_text(" FUNCTION LOADING ");
            return menu_items[static_cast<std::size_t>(selected - 1)].function;
        }
        if (code == console::key::f6) {
            app.single_page_mode = !app.single_page_mode;
            return Place::main_menu;
        }
        c.write_text(" FUNCTION LOADING ");
        if (auto place = function_of_key(code)) return *place;
        c.blank(19, 48, 30);
    }
}

namespace {

// Why no utilities program may be started, in the words the screen uses.
constexpr std::string_view not_installed = "velm-utility IS NEITHER BESIDE velm NOR IN A FOLDER OF THE PATH.";
constexpr std::string_view folder_program_not_owned = "UTILITY IN THIS FOLDER IS NOT RUN: IT BELONGS TO ANOTHER USER.";
constexpr std::string_view folder_program_open = "UTILITY IN THIS FOLDER IS NOT RUN: OTHER USERS CAN CHANGE IT.";

}  // namespace

UtilitiesProgram utilities_program(App& app) {
    if (std::string installed = app.runner.installed_program("velm-utility"); !installed.empty()) return {installed, {}};
    if (!app.fs.exists("UTILITY")) return {{}, not_installed};
    std::string path = app.fs.host_path("UTILITY");
    switch (platform::program_trust(path)) {
        case platform::ProgramTrust::trusted: return {path, {}};
        case platform::ProgramTrust::not_found: return {{}, not_installed};
        case platform::ProgramTrust::not_owned: return {{}, folder_program_not_owned};
        case platform::ProgramTrust::others_may_write: return {{}, folder_program_open};
    }
    return {{}, not_installed};
}

namespace {

// The settings name the catalogue this window holds (the same files).
bool settings_name_this_catalogue(App& app) {
    const storage::Settings settings = storage::read_settings(app.files);
    try {
        return app.files.holds_lock_of(storage::derive_companion_names(settings.catalogue_name));
    } catch (const Failure&) {
        return false;  // a name on a drive that is not there
    }
}

// No utilities program started: the screen says why, and a key leads back
// to the menu (`then`), the catalogue as it was.
Place cannot_hand_over(App& app, std::string_view why, std::optional<int> error_number, Place then) {
    console::Console& c = app.console;
    app.normal_colours();
    c.blank(19, 48, 30);
    c.write_at(21, 1, "THE CATALOG UTILITIES CAN NOT BE STARTED:");
    c.write_at(22, 1, why);
    if (error_number) {
        c.write_text(" ERROR CODE");
        c.write_number(*error_number);
    }
    c.write_at(24, 1, "Push any key for menu... ");
    (void)c.wait_key();
    return then;
}

}  // namespace

Place hand_over(App& app) {
    app.console.write_at(19, 48, " LOADING CATALOG UTILITIES  ");
    const UtilitiesProgram program = utilities_program(app);
    if (program.path.empty()) return cannot_hand_over(app, program.why, std::nullopt, Place::main_menu);
    app.files.use_settings_file();
    close_indexes(app);
    // The utilities take their catalogue from the settings: they must find
    // this window's, even where another window named its own there since.
    if (!settings_name_this_catalogue(app)) storage::store_catalogue_name(app.files, app.catalogue_name);
    // Everything written is with the operating system already (every write
    // goes through at once); closing the files makes it final and drops the
    // catalogue lock, which the utilities then take.
    app.files.close_all();
    try {
        app.runner.replace_with(program.path);
    } catch (const Failure& f) {
        // Found but not started (gone since, not a program): this window
        // takes its catalogue again, under the name it had.
        return cannot_hand_over(app, "THE PROGRAM WAS FOUND BUT DID NOT START.", f.number, Place::catalogue_reload);
    }
    return Place::end_program;
}

Place exit_program(App& app) {
    app.exiting = true;
    app.console.select_pages(0, 0);
    app.console.clear_page();
    app.console.write_text("F O R   M E M O R A B I L I A   C O L L E C T I O N S   Finished ");
    app.console.present();
    close_indexes(app);
    return Place::end_program;
}

}  // namespace velm::app
