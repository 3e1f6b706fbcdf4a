#pragma once
// The start-up chain: its entry points, in the order they run. Every function
// of the program ends by entering the chain again at one of them.
#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::app {

inline constexpr std::string_view title_line = " - FOR MEMORABILIA COLLECTIONS - BELLS, PLATES, DOLLS, ECT.";

Place program_start(App& app);     // title line, first-start flag
Place full_restart(App& app);      // single-page mode off, one key dropped
Place page_preparation(App& app);  // pages 1 to 3 cleared
Place after_pages(App& app);       // loading text, function keys
Place catalogue_reload(App& app);  // settings, names, indexes, parameters, files

}  // namespace velm::app
