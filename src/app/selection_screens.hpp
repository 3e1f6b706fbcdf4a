#pragma once
// The catalogue name and level screens of the main menu.
#include "app/place.hpp"
#include "app/state.hpp"
#include "storage/catalogue_names.hpp"

namespace velm::app {

Place name_selection(App& app);
Place level_selection(App& app);

using storage::catalogue_name_characters_ok;
using storage::catalogue_name_length_ok;

}  // namespace velm::app
