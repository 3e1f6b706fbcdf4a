#pragma once
// The screens of the utilities' functions; each returns where to go next.
#include "utility/place.hpp"
#include "utility/utility_state.hpp"

namespace velm::utility {

// Function 1: rebuilds the three indexes with a progress bar (Esc stops it,
// the old files staying as they were), shows what was written, then offers
// to switch the index feature on when it is off.
Place rebuild_screen(Utility& u);

// Function 2: switches the index feature off, or on when all three index
// files are sound; otherwise says which are not and offers the rebuild.
Place switch_index_screen(Utility& u);

// Function 3: checks the catalogue with a progress bar, writes CHECK.TXT,
// shows the report page by page and, when it found problems, offers the
// rebuild.
Place check_screen(Utility& u);

// Function 4, Esc and F10: releases the catalogue lock and starts the
// catalogue program (velm, beside this program or on PATH) in its place.
// When it cannot be found or started: a notice, a key, and the end.
Place back_to_catalogue(Utility& u);

}  // namespace velm::utility
