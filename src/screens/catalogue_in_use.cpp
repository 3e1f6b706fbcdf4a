#include "screens/catalogue_in_use.hpp"

#include <array>
#include <string>

#include "console/keys.hpp"
#include "platform/blank_padding.hpp"

namespace velm::screens {

std::string catalogue_in_use_line(std::string_view base_name) {
    return "THE CATALOG " + std::string(platform::without_trailing_blanks(base_name)) + " IS OPEN IN ANOTHER WINDOW.";
}

bool show_catalogue_in_use(console::Console& c, const storage::Colours& colours, std::string_view base_name,
                           InUseOffer offer) {
    c.normal_colours(colours.foreground, colours.background, 0);
    c.clear_page();
    c.write_at(8, 1, catalogue_in_use_line(base_name));
    // Choosing another catalogue in the other window would not free this
    // one for a new start: the settings file, shared by both, would then
    // name that other catalogue.
    static constexpr std::array<std::string_view, 3> lines{
        "A CATALOG CAN BE CHANGED IN ONE WINDOW AT A TIME.  FINISH YOUR WORK THERE",
        "AND LEAVE THE PROGRAM IN THAT WINDOW, THEN TRY AGAIN.",
        "NOTHING HAS BEEN CHANGED.",
    };
    int row = 10;
    for (std::string_view line : lines) c.write_at(row++, 1, line);
    if (offer != InUseOffer::other_catalogue) {
        c.write_at(14, 1, offer == InUseOffer::back ? "Push any key for the menu... " : "Push any key to leave... ");
        (void)c.wait_key();
        return false;
    }
    c.write_at(14, 1, "Push F1 to use another catalog, any other key to leave... ");
    return console::is_key(c.next_key(), console::key::f1);
}

}  // namespace velm::screens
