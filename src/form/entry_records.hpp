#pragma once
// Moving entries between the catalogue files and the entry form: finding the
// next free entry number, loading an entry, saving the form, deleting and
// undeleting, stepping through entries, copying an earlier entry, and writing
// the entry count when the form is left.
#include <cstdint>

#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::form {

// A loaded character: 32..175 and 224..253 pass, every other code is a blank.
constexpr std::uint8_t filter_loaded(std::uint8_t c) {
    return (c >= 32 && c <= 175) || (c >= 224 && c <= 253) ? c : ' ';
}

// Moves current_entry past entries in use (status 1 to 12), counting each in
// entry_count too, with "SEARCHING ... " at row 10, column 50 while it does.
void scan_free_entry(app::App& app);

// Reads main record n and loads it: current_entry = n, the entry number at
// row 1, every field's cells (filtered) and loaded_texts, loaded_keys, the
// status messages, the stored texts on page 1 in reverse colours, the value
// added to running_total, pages 2 and 3 from their files at the levels that
// have them.
void load_entry(app::App& app, storage::RecordNumber n);

// The same for an entry whose main record is in the main file's buffer
// already, without setting current_entry or writing the entry number.
void load_read_entry(app::App& app, storage::RecordNumber n);

// While form.defer_load_display is set (a listing loading entry after entry
// sets it), the two loads above do everything but what they show on page 1
// and at row 1; this shows it now, as the loads since it was last shown
// would have left the page, for the entry loaded last (from the copy of its
// main record the load kept). Nothing when no load waits.
void show_deferred_load(app::App& app);

// While it lives, the loads defer their showing (form.defer_load_display).
class DeferredLoads {
public:
    explicit DeferredLoads(app::FormState& form) : form_(form) { form_.defer_load_display = true; }
    ~DeferredLoads() { form_.defer_load_display = false; }
    DeferredLoads(const DeferredLoads&) = delete;
    DeferredLoads& operator=(const DeferredLoads&) = delete;

private:
    app::FormState& form_;
};

// The keys of the form (F5, F1/F2, F4, F3, Escape); each returns where to go.
app::Place save_entry(app::App& app);
app::Place leave_form(app::App& app);
app::Place previous_entry(app::App& app);
app::Place next_entry(app::App& app);
app::Place toggle_deleted(app::App& app);
app::Place copy_entry(app::App& app);

// Entering the form: for new entries (main menu item 1) and for editing
// current_entry (after the edit selection).
app::Place enter_new_entries(app::App& app);
app::Place enter_editing(app::App& app);

}  // namespace velm::form
