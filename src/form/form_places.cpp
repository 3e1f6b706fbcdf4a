/*
 * Turns the action that ends the form's key loop into the next place for the trampoline. A table
 * pairs actions with handlers: some do work before naming a place, others only return a fixed one.
 * The way in from a search loads the matched entry, then returns the loop's place.
 */
#include "form/form_places.hpp"

#include <array>

#include "form/entry_records.hpp"
#include "form/form_keys.hpp"
#include "form/form_layout.hpp"

namespace velm::form {

using app::App;
using app::Place;

namespace {

// An action that only names the place it leads to.
template <Place P>
Place go(App&) {
    // Being a template argument, the place needs no state, so a fixed destination fits the same
    // plain function pointer as a working handler.
    return P;
}

struct ActionPlace {
    FormAction action;
    Place (*handler)(App&);
};

// Where each key that ends the loop leads.
constexpr ActionPlace action_places[] = {
    {FormAction::leave, leave_form},
    {FormAction::save, save_entry},
    {FormAction::previous_entry, previous_entry},
    {FormAction::next_entry, next_entry},
    {FormAction::toggle_deleted, toggle_deleted},
    {FormAction::edit_selection, go<Place::edit_selection>},
    {FormAction::copy_entry, copy_entry},
    {FormAction::print_entry, go<Place::print_shown_entry>},
    {FormAction::search_screen, go<Place::reset_search_screen>},
    {FormAction::restart_search_screen, go<Place::reset_search_screen>},
    {FormAction::end_search, go<Place::reset_search_screen>},
    {FormAction::help_lines, go<Place::help_lines>},
    {FormAction::toggle_output, go<Place::toggle_output>},
    {FormAction::list_sequentially, go<Place::list_range>},
    {FormAction::list_alphabetically, go<Place::alpha_listing>},
    {FormAction::normal_search, go<Place::start_search>},
    {FormAction::find_deleted, go<Place::find_deleted>},
    {FormAction::non_indexed_search, go<Place::start_non_indexed_search>},
    {FormAction::search_again, go<Place::continue_search>},
    {FormAction::search_again_backwards, go<Place::continue_search_backwards>},
    {FormAction::end_of_listing, go<Place::end_of_listing>},
};

}  // namespace

Place form_loop(App& app) {
    const FormAction action = run_form_loop(app);
    for (const ActionPlace& ap : action_places)
        if (ap.action == action) return ap.handler(app);
    // An action without a row in the table ends here, so a new FormAction left out of it still
    // compiles but reloads the catalogue.
    return Place::catalogue_reload;
}

Place show_match(App& app) {
    show_form_page(app, 1);
    // Outside single_page_mode an already painted page stays as it was, so the match appears only
    // through the load and show_form below.
    paint_page(app, 1);
    load_entry(app, app.search.scan_entry);
    app.normal_colours();
    show_form(app);
    // Returned, not called, so repeated searches don't nest loops on the stack.
    return Place::form_loop;
}

}  // namespace velm::form
