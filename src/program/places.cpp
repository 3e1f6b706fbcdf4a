/*
 * Binds the places of the trampoline to the functions that run them, and starts the loop at
 * program_start. The table is built and checked for gaps on first use and is constant afterwards.
 * paper_out stands outside this flow: it returns no next place, but restores the form page and
 * lets its caller carry on.
 */
#include "program/places.hpp"

#include <stdexcept>

#include "app/main_menu.hpp"
#include "app/selection_screens.hpp"
#include "app/start_up.hpp"
#include "app/error_recovery.hpp"
#include "form/edit_selection.hpp"
#include "form/entry_records.hpp"
#include "form/form_layout.hpp"
#include "form/form_places.hpp"
#include "search/listings.hpp"
#include "search/reports.hpp"
#include "search/search.hpp"
#include "search/search_screen.hpp"

namespace velm::program {
namespace {

using app::App;
using app::Place;

app::PlaceTable make_table() {
    app::PlaceTable t{};
    // The place's numeric value is the index, so the order of the lines below has no effect; if a
    // place were set twice, the last line would win.
    auto set = [&](Place p, app::PlaceHandler h) { t[static_cast<std::size_t>(p)] = h; };
    set(Place::program_start, app::program_start);
    set(Place::full_restart, app::full_restart);
    set(Place::page_preparation, app::page_preparation);
    set(Place::after_pages, app::after_pages);
    set(Place::catalogue_reload, app::catalogue_reload);
    set(Place::main_menu, app::main_menu);
    set(Place::exit_program, app::exit_program);
    set(Place::hand_over, app::hand_over);
    set(Place::name_selection, app::name_selection);
    set(Place::level_selection, app::level_selection);
    set(Place::new_entry_form, form::enter_new_entries);
    set(Place::edit_selection, form::edit_selection);
    set(Place::edit_form, form::enter_editing);
    set(Place::form_loop, form::form_loop);
    set(Place::show_match, form::show_match);
    set(Place::print_shown_entry, search::print_shown_entry);
    set(Place::search_screen, search::open_search_screen);
    set(Place::reset_search_screen, search::reset_search_screen);
    set(Place::help_lines, search::show_help_lines);
    set(Place::toggle_output, search::toggle_output);
    set(Place::start_search, search::start_search);
    set(Place::start_non_indexed_search, search::start_non_indexed_search);
    set(Place::find_deleted, search::find_deleted);
    set(Place::continue_search, search::search_again);
    set(Place::continue_search_backwards, search::search_again_backwards);
    set(Place::end_of_search, search::end_of_search);
    set(Place::list_range, search::list_range);
    set(Place::alpha_listing, search::alpha_listing);
    set(Place::end_of_listing, search::end_of_listing);
    set(Place::result_saved, search::result_saved);
    // end_program is the loop's end, not a place to run.
    set(Place::end_program, [](App&) { return Place::end_program; });
    // An entry that no line above has set is still null from the initialisation of t. Throwing
    // here reports it when the table is built, not later when a user reaches that place.
    for (auto h : t)
        if (!h) throw std::logic_error("a place without a handler");
    return t;
}

}  // namespace

const app::PlaceTable& place_table() {
    // Built during the first call and kept until the process ends, so the returned reference stays
    // valid. If make_table throws, the table does not count as built and the next call tries
    // again.
    static const app::PlaceTable table = make_table();
    return table;
}

void paper_out(App& app) {
    app::show_paper_out(app);
    // Cleared after the error screen and before the painting, so that the flag does not still
    // vouch for the page as it was before that screen.
    app.form.page_painted[1] = false;
    form::paint_page(app, 1);
}

// The table is an argument, so it is complete, or has thrown, before the first place runs.
void run_program(App& app) { app::run_trampoline(app, place_table(), Place::program_start); }

}  // namespace velm::program
