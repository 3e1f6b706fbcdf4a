#pragma once
// Opening and closing the catalogue's three key indexes, with the screens
// that tell the user when they cannot be used.
#include <optional>

#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::app {

// Closes the three indexes, derives their names from the catalogue name in
// use and opens them. A missing index file switches the index feature off
// (" THE INDEX IS OFF... " on row 25); any other failure shows the
// "CAN'T USE and/or FIND THE INDEXES" screen and waits for a key; in both
// cases the caller goes on. A digit in the catalogue name shows the digit
// message and returns the catalogue name selection, where the caller's
// sequence is abandoned for.
std::optional<Place> open_indexes(App& app);

// index_close on the three; codes are not looked at.
void close_indexes(App& app);

}  // namespace velm::app
