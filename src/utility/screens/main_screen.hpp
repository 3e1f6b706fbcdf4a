#pragma once
// The utilities' first screen: the catalogue's base name, level and entry
// count, the state of each key index and of the index switch, and the menu.
#include <array>
#include <string_view>

#include "utility/screens/place.hpp"
#include "utility/screens/utility_state.hpp"

namespace velm::utility {

// One item of the menu: the key that starts it (its number), its text and,
// where it differs while the index feature is on, that text.
struct MenuItem {
    char key;
    std::string_view text;
    std::string_view text_when_on;  // empty: the same
    Place place;
};

// Rows of the menu: one item a row from menu_first_row; room for eleven.
inline constexpr int menu_first_row = 12;
inline constexpr int menu_column = 21;
inline constexpr int prompt_row = 23;
inline constexpr int message_row = 24;

extern const std::array<MenuItem, 11> menu_items;

// Reads the catalogue's state afresh, paints the screen and runs its key
// loop: a number or Enter on an item starts that item's place; Up and Down
// move the selection; Esc and F10 go back to the catalogue program.
Place main_screen(Utility& u);

// Reads the settings, takes the catalogue lock (beside a window that holds
// it, only the functions that read work: the others show the in-use notice)
// and goes to the main screen.
Place start(Utility& u);

}  // namespace velm::utility
