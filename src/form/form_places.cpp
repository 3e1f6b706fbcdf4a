#include "form/form_places.hpp"

#include <array>

#include "form/entry_records.hpp"
#include "form/form_keys.hpp"
#include "form/form_layout.hpp"

namespace velm::form {

using app::App;
using app::Place;

namespace {

Place to_edit_selection(App&) { return Place::edit_selection; }
Place to_search_screen(App&) { return Place::reset_search_screen; }
Place to_print(App&) { return Place::print_shown_entry; }

struct ActionPlace {
    FormAction action;
    Place (*handler)(App&);
};

// Where each key that ends the loop leads. The print/search screen's own
// actions all reach it afresh for now.
constexpr ActionPlace action_places[] = {
    {FormAction::leave, leave_form},
    {FormAction::save, save_entry},
    {FormAction::previous_entry, previous_entry},
    {FormAction::next_entry, next_entry},
    {FormAction::toggle_deleted, toggle_deleted},
    {FormAction::edit_selection, to_edit_selection},
    {FormAction::copy_entry, copy_entry},
    {FormAction::print_entry, to_print},
    {FormAction::search_screen, to_search_screen},
    {FormAction::restart_search_screen, to_search_screen},
    {FormAction::end_search, to_search_screen},
    {FormAction::help_lines, to_search_screen},
    {FormAction::toggle_output, to_search_screen},
    {FormAction::list_sequentially, to_search_screen},
    {FormAction::list_alphabetically, to_search_screen},
    {FormAction::normal_search, to_search_screen},
    {FormAction::find_deleted, to_search_screen},
    {FormAction::non_indexed_search, to_search_screen},
    {FormAction::search_again, to_search_screen},
    {FormAction::search_again_backwards, to_search_screen},
    {FormAction::end_of_listing, to_search_screen},
};

}  // namespace

Place form_loop(App& app) {
    const FormAction action = run_form_loop(app);
    for (const ActionPlace& ap : action_places)
        if (ap.action == action) return ap.handler(app);
    return Place::catalogue_reload;
}

Place show_match(App& app) {
    show_form_page(app, 1);
    paint_page(app, 1);
    load_entry(app, app.search.scan_entry);
    app.normal_colours();
    show_form(app);
    return Place::form_loop;
}

}  // namespace velm::form
