/*
 * Paints the print/search form and hands control back to the form loop: each function that returns
 * a place does its screen work once and ends in Place::form_loop. Resetting runs a full opening,
 * while the output toggle and the help lines draw over the screen as it stands. The chosen mode is
 * kept in app.search.output_mode, which opening sets back to monitor.
 */
#include "search/search_screen.hpp"

#include <array>

#include "console/pictures.hpp"
#include "form/form_layout.hpp"

namespace velm::search {

using app::App;
using app::OutputMode;
using app::Place;

namespace {

// In the order F2 steps through them.
constexpr std::array<std::string_view, 6> mode_words{"MONITOR", "CONTINUOUS", "SINGLE",
                                                     "DISK",    "LINE - CP",  "LINE - DSK"};

constexpr std::array<std::string_view, 4> help_lines{
    " F2 - TOGGLE OUTPUT                    :  F3 - LIST ALL ENTRIES SEQUENTIALLY ",
    " F4 - LIST ALL ENTRIES ALPHABETICALLY  :  F6 - START NORMAL SEARCH           ",
    " F7 - FIND DELETED ENTRIES             :  F8 - START NON-INDEXED SEARCH      ",
    " F9 - CLEAR SCREEN                     :  F10 - RETURN TO THE MAIN MENU      ",
};
constexpr bool help_lines_are_77_wide() {
    for (std::string_view line : help_lines)
        if (line.size() != 77) return false;
    return true;
}
static_assert(help_lines_are_77_wide());

// Four lines from here end on row 23, clear of the mode word on row 25, but they cover the index
// notice on row 22.
constexpr int help_row = 20;

void show_page_one(App& app) {
    if (!app.single_page_mode) app.console.select_pages(1, 1);
}

}  // namespace

std::string_view output_mode_word(OutputMode mode) {
    // Modes count from 1, so mode 1 takes mode_words[0]; 0, 7 or a negative value gives an empty
    // word.
    const auto i = static_cast<std::size_t>(mode);
    return i >= 1 && i <= mode_words.size() ? mode_words[i - 1] : std::string_view();
}

Place open_search_screen(App& app) {
    console::Console& c = app.console;
    auto& form = app.form;
    // Restored before the notice on row 22 reads it, since a non-indexed search switches the index
    // off.
    app.index_on = app.index_on_saved;
    show_page_one(app);
    c.discard_key();  // a key typed ahead (the Enter of an F10) goes no further
    form.form_title = " PRINT / SEARCH SCREEN ";
    app.normal_colours();
    c.clear_page();
    app.search.output_mode = OutputMode::monitor;
    form.form_page = 1;
    form.cursor_row = 4;
    form.cursor_col = 7;
    c.move_cursor(4, 7);
    form.clear_painted();
    form.form_mode = app::FormMode::search_setup;
    form::paint_page(app, 1);
    // All pages are emptied, not just the painted one, so no criterion stays behind on a page out
    // of sight.
    for (int page = 1; page <= form::form_page_total; ++page) form::clear_page_cells(app, page);
    c.write_at(14, 48, "ENTER THE INFORMATION");
    c.write_at(15, 48, "TO SEARCH FOR               ");
    form.form_mode = app::FormMode::search_criteria;
    c.blank(1, 68, 11);
    c.write_at(22, 1, app.index_on ? "[ INDEX ON ]" : "[ INDEX OFF ]");
    return Place::form_loop;
}

Place reset_search_screen(App& app) {
    app.form.running_total = 0;
    app.form.form_page = 1;
    app.normal_colours();
    app.form.clear_painted();
    show_page_one(app);
    return open_search_screen(app);
}

Place toggle_output(App& app) {
    app.console.discard_key();
    OutputMode& mode = app.search.output_mode;
    mode = mode == OutputMode::line_dsk ? OutputMode::monitor
                                        : static_cast<OutputMode>(static_cast<std::int16_t>(mode) + 1);
    app.reverse_colours();
    // The picture is ten characters wide, the length of CONTINUOUS, so a shorter word such as DISK
    // wipes the whole of the one before.
    app.console.write_at(25, 21, console::format_picture("\\        \\", output_mode_word(mode)));
    app.normal_colours();
    return Place::form_loop;
}

Place show_help_lines(App& app) {
    app.console.move_cursor(help_row, 1);
    app.reverse_colours();
    for (std::size_t i = 0; i < help_lines.size(); ++i)
        app.console.write_at(help_row + static_cast<int>(i), 1, help_lines[i]);
    app.normal_colours();
    return Place::form_loop;
}

}  // namespace velm::search
