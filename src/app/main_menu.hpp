#pragma once
// The main menu, the hub of the program, and its own small functions: the
// colour toggle, the hand-over to the catalogue utilities and the exit.
#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::app {

Place main_menu(App& app);       // paints the menu and runs its key loop
Place exit_program(App& app);    // the exit screen; then the program ends
Place hand_over(App& app);       // the catalogue utilities replace this program

// The utilities program the hand-over starts: the installed velm-utility
// (beside this program, else in an absolute folder of PATH), else a program
// named UTILITY (any case) in the working folder, but only when it is the
// user's own and no one else can change it (a folder of catalogue files may
// come from someone else). Without one, the path is empty and `why` says
// why in the screen's words.
struct UtilitiesProgram {
    std::string path;
    std::string_view why;
};
UtilitiesProgram utilities_program(App& app);

}  // namespace velm::app
