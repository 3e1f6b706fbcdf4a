#pragma once
// The catalogue name and level screens of the main menu.
#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::app {

Place name_selection(App& app);
Place level_selection(App& app);

// The name check of the catalogue name screen: at most 8 characters, or 10
// with a drive prefix; no "." and no digit 1 to 9 anywhere.
bool catalogue_name_length_ok(std::string_view name);
bool catalogue_name_characters_ok(std::string_view name);

}  // namespace velm::app
