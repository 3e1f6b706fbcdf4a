#pragma once
// The entry form's key loop: one loop for all uses of the form. What a key
// does depends on form_mode, on the form page the cursor is on and, for PgDn,
// on the level. Editing keys go to the field editor; a key that hands over to
// another part of the program ends the loop, which returns that hand-over as a
// FormAction. The loop never calls another screen: its caller does what the
// action asks and goes on (usually by running the loop again).
//
// Keys that end the loop leave the key queue as it is: the Enter that follows
// the Escape of F10 is still queued when the loop returns `leave`.
#include <cstdint>
#include <string_view>

#include "app/state.hpp"

namespace velm::form {

enum class FormAction : std::uint8_t {
    // ESC and F10, every mode and page.
    leave,
    // F5 (not on the print/search screen).
    save,
    // edit_entry, page 1: F1, F2, F4, F9.
    previous_entry,
    next_entry,
    toggle_deleted,
    edit_selection,
    // new_entry, page 1: F3.
    copy_entry,
    // F3 on page 1 in edit_entry and search_result.
    print_entry,
    // Page 1: F1 in new_entry (open the print/search screen), F9 on the
    // print/search screen (restart it) and F9 on a shown result (end of
    // search). All three run reset_search_screen.
    search_screen,
    restart_search_screen,
    end_search,
    // Print/search screen, page 1: F1, F2, F3, F4.
    help_lines,
    toggle_output,
    list_sequentially,
    list_alphabetically,
    // Print/search screen, every page: F6, F7, F8.
    normal_search,
    find_deleted,
    non_indexed_search,
    // Result modes: F1 (every page), F2 on page 1 in search_result.
    search_again,
    search_again_backwards,
    // Result modes, pages 2 and 3: F9.
    end_of_listing,
};

// The action's name as written above ("search_again"), for messages.
std::string_view action_name(FormAction action);

// Prepares the form for its page-1 loop after an entry was loaded or a free
// entry found: form_page 1, text page 1 shown (unless single_page_mode),
// normal colours, " ENTRY: #########," with current_entry at row 1, column 60.
void show_form(app::App& app);

// Runs the key loop of form.form_page (1: the page-1 loop, 2 or 3: the
// page-2/3 loop), following PgDn and PgUp between the pages, until a key hands
// over, and returns that action; form.form_page is then the page the key was
// pressed on. Waits for keys without using the processor.
FormAction run_form_loop(app::App& app);

// show_form, then run_form_loop.
FormAction show_and_loop(app::App& app);

}  // namespace velm::form
