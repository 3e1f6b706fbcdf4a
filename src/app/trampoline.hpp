#pragma once
// The one loop that runs the program: it runs the current place, goes where
// the place says, and hands every Failure to the error handler, which says
// where to resume. Screens never call each other, so the stack stays flat
// however long the user works.
#include <array>

#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::app {

using PlaceHandler = Place (*)(App&);
using PlaceTable = std::array<PlaceHandler, static_cast<std::size_t>(Place::count_)>;

// Runs from `start` until a place returns Place::end_program, then shuts
// down as below. During the exit (App::exiting) any failure ends the
// program at once. A LeaveRequest from the console goes to the exit.
void run_trampoline(App& app, const PlaceTable& places, Place start = Place::program_start);

// Closes the indexes and every file and drops the catalogue lock. Nothing
// here raises: the index store reports by codes, which are not looked at
// while the program ends.
void shut_down(App& app);

}  // namespace velm::app
