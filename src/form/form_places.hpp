#pragma once
// The entry form's places in the trampoline: its key loop, with each action
// the loop hands back turned into the next place, and the ways into it.
#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::form {

// Runs the form's key loop and goes where the key it ends with leads.
app::Place form_loop(app::App& app);

// Shows the search's current entry (scan_entry) on page 1 again and runs the
// loop in the current mode.
app::Place show_match(app::App& app);

}  // namespace velm::form
