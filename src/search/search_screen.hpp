#pragma once
// The print/search screen: the entry form emptied under the title
// " PRINT / SEARCH SCREEN ", on which criteria are typed and jobs started,
// with its output-mode selector and help lines.
#include <string_view>

#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::search {

// The word of an output mode as the bottom line shows it ("MONITOR", ...).
std::string_view output_mode_word(app::OutputMode mode);

// Prepares and paints the screen (index_on restored, output mode MONITOR,
// every criterion emptied), then the form's page-1 loop.
app::Place open_search_screen(app::App& app);

// running_total 0, page 1, the page flags cleared, then open_search_screen.
app::Place reset_search_screen(app::App& app);

// F2: the next output mode, its word on the bottom line.
app::Place toggle_output(app::App& app);

// F1: the four help lines on rows 20 to 23.
app::Place show_help_lines(app::App& app);

}  // namespace velm::search
