#pragma once
// Which function runs each place of the trampoline: the one spot that knows
// every screen of the program.
#include "app/trampoline.hpp"

namespace velm::program {

const app::PlaceTable& place_table();

// Runs the whole program on the given app, from the program start.
void run_program(app::App& app);

}  // namespace velm::program
