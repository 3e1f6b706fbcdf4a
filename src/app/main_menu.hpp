#pragma once
// The main menu, the hub of the program, and its own small functions: the
// colour toggle, the hand-over to the catalogue utilities and the exit.
#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::app {

Place main_menu(App& app);       // paints the menu and runs its key loop
Place exit_program(App& app);    // the exit screen; then the program ends
Place hand_over(App& app);       // the catalogue utilities replace this program

// Where the hand-over looks for the utilities program: an executable named
// UTILITY (any case) in the working directory, else `velm-utility` beside
// this program. Empty when there is none.
std::string utilities_program(App& app);

}  // namespace velm::app
