#pragma once
// Which function runs each place of the trampoline: the one spot that knows
// every screen of the program.
#include "app/trampoline.hpp"

namespace velm::program {

const app::PlaceTable& place_table();

// Runs the whole program on the given app, from the program start.
void run_program(app::App& app);

// The printer's out-of-paper step: the error screen and a key, then form page
// 1 painted afresh (the printing goes on with the line that failed).
void paper_out(app::App& app);

}  // namespace velm::program
