#pragma once
// The screen of a window that finds its catalogue open in another window:
// one catalogue is changed by one window at a time.
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "storage/settings_file.hpp"

namespace velm::screens {

// "THE CATALOG name IS OPEN IN ANOTHER WINDOW.", the base name without its
// trailing blanks: the notice's first line, also left in the shell.
std::string catalogue_in_use_line(std::string_view base_name);

// What the notice offers besides going on with any key.
enum class InUseOffer {
    nothing,         // any key: the caller leaves
    back,            // any key: the caller goes back to its menu
    other_catalogue, // F1: the caller lets the user choose another catalogue
};

// Clears the active page in the normal colours, names the catalogue (its
// base name, as the main menu shows it), says that it is open in another
// window and waits for a key. Returns true when the key was F1 and the
// notice offered another catalogue; otherwise the caller ends as its exit
// does, with nothing written (or, when it was switching catalogue, goes back
// to the one it has open).
bool show_catalogue_in_use(console::Console& c, const storage::Colours& colours, std::string_view base_name,
                           InUseOffer offer = InUseOffer::nothing);

}  // namespace velm::screens
