#pragma once
// The full-screen catalogue utilities: the table of places and the loop that
// runs them.
#include <array>

#include "utility/screens/place.hpp"
#include "utility/screens/utility_state.hpp"

namespace velm::utility {

using PlaceHandler = Place (*)(Utility&);
using PlaceTable = std::array<PlaceHandler, static_cast<std::size_t>(Place::count_)>;

const PlaceTable& place_table();

// Runs from `start` until Place::end_program, then drops the lock. A Failure
// shows the error screen and goes back to the main screen; one at the start
// or on the main screen itself (the catalogue cannot be read) ends the
// program after the key.
void run_utility(Utility& u, Place start = Place::start);

}  // namespace velm::utility
