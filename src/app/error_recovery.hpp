#pragma once
// The central error handler: every failing file, disk, printer or console
// operation lands here with its error number. It tells the user in the
// program's words, waits for a key where the case asks for one, repairs what
// it can and says where the program resumes.
#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::app {

// Shows the screen for error `number` and returns where to resume. Never
// loops without a key press; a failure of its own work (the settings write of
// a name correction) is shown with the general screen and the start-over
// prompt instead of being raised again.
Place error_recovery(App& app, int number);

// The out-of-paper screen: the header, the paper message and a key. The
// printer layer then repaints the form and prints the failed line again.
void show_paper_out(App& app);

// Name corrections in a row after which only the start-over prompt remains.
inline constexpr int most_name_corrections = 12;

}  // namespace velm::app
