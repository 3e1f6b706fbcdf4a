#pragma once
// The edit selection: the user names the entry to change by number, typed
// key by key with a small line editor of its own.
#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::form {

// Keys the typed number may have; a key beyond is refused with a beep.
inline constexpr int most_typed_keys = 22;

app::Place edit_selection(app::App& app);

}  // namespace velm::form
