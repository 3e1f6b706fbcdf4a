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

// What the caller does with each action. form.form_page tells the page the key
// was pressed on; the key queue is as the key left it.
enum class FormAction : std::uint8_t {
    // ESC or F10, every mode and page. Leave the form: empty the cells of the
    // pages the level uses, drop one pending key (the Enter of F10), in
    // new_entry write current_entry - 1 as the entry count, then reload the
    // catalogue (which ends at the main menu).
    leave,
    // F5, except on the print/search screen. Save the form's entry
    // (current_entry, form_cells by form_mode) and go on by mode.
    save,
    // edit_entry, page 1, F1 and F2: clear page_painted, step current_entry
    // back (not below 1) or on (not above entry_count), load it, drop one
    // pending key, show_and_loop.
    previous_entry,
    next_entry,
    // edit_entry, page 1, F4: status 9 <-> 0 in the shown main record, write
    // it, load it again, drop one pending key, show_and_loop.
    toggle_deleted,
    // edit_entry, page 1, F9: the edit selection screen.
    edit_selection,
    // new_entry, page 1, F3: the copy prompt; afterwards run_form_loop again.
    copy_entry,
    // Page 1, F3 in edit_entry and search_result: "PRINTING... " at row 22,
    // column 5, print the shown entry from loaded_texts, blank 15 columns
    // there, then run_form_loop again.
    print_entry,
    // Page 1: F1 in new_entry (to the print/search screen), F9 on the
    // print/search screen (start it afresh) and F9 on a shown result (end the
    // search). All three: reset_search_screen (running_total 0, page 1, page
    // flags cleared, the screen opened afresh); the entry count is not written.
    search_screen,
    restart_search_screen,
    end_search,
    // Print/search screen, page 1, F1 and F2: show the help lines or step the
    // output mode, then run_form_loop again.
    help_lines,
    toggle_output,
    // Print/search screen, page 1, F3 and F4: list a range of entries (with
    // its prompts), or list alphabetically (no range prompts; form_cells give
    // the start keys).
    list_sequentially,
    list_alphabetically,
    // Print/search screen, every page, F6, F7, F8: the search with form_cells
    // as criteria; the deleted-entries search (index off); the non-indexed
    // search (index off first).
    normal_search,
    find_deleted,
    non_indexed_search,
    // Result modes: F1 on every page continues the running search from the
    // shown entry; F2 on page 1 in search_result continues it backwards.
    search_again,
    search_again_backwards,
    // Result modes, pages 2 and 3, F9: end of listing (the "END OF LISTING"
    // message, running_total 0, one key, then the print/search screen).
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
