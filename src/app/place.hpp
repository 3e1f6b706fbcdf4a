#pragma once
// Where the program goes next. Every screen function returns a Place; one
// loop runs the current place and goes where it says, so moving between
// screens never deepens the call stack.
#include <cstdint>

namespace velm::app {

enum class Place : std::uint8_t {
    // Entry points of the start-up chain.
    program_start,
    full_restart,
    page_preparation,
    after_pages,
    catalogue_reload,
    main_menu,
    // Main menu functions.
    exit_program,       // the exit screen, then the end
    hand_over,          // the catalogue utilities take over
    name_selection,
    level_selection,
    new_entry_form,     // item 1
    edit_selection,     // item 2
    search_screen,      // item 3 (open_search_screen)
    reset_search_screen,
    // The print/search screen's keys and the searches and listings.
    help_lines,
    toggle_output,
    start_search,              // F6
    start_non_indexed_search,  // F8
    find_deleted,              // F7
    continue_search,           // F1 on a shown match
    continue_search_backwards, // F2 on a shown match
    end_of_search,
    list_range,                // F3
    alpha_listing,             // F4
    end_of_listing,
    result_saved,              // a shown match was saved: the search takes it back
    // The entry form's own steps.
    form_loop,          // run the key loop of the form's current page
    edit_form,          // enter the form for editing current_entry
    show_match,         // show the search's current entry on the form again
    print_shown_entry,  // print the entry shown on the form, then its key loop
    // Ends the program at once, files closed, without the exit screen.
    end_program,
    count_
};

}  // namespace velm::app
