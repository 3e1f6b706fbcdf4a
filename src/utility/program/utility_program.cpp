#include "utility/program/utility_program.hpp"

#include <stdexcept>

#include "console/backend.hpp"
#include "errors/failure.hpp"
#include "utility/screens/function_screens.hpp"
#include "utility/screens/main_screen.hpp"
#include "utility/screens/screen_parts.hpp"

namespace velm::utility {
namespace {

PlaceTable make_table() {
    PlaceTable t{};
    auto set = [&](Place p, PlaceHandler h) { t[static_cast<std::size_t>(p)] = h; };
    set(Place::start, start);
    set(Place::main_screen, main_screen);
    set(Place::rebuild, rebuild_screen);
    set(Place::switch_index, switch_index_screen);
    set(Place::check, check_screen);
    set(Place::export_csv, export_screen);
    set(Place::import_csv, import_screen);
    set(Place::backup, backup_screen);
    set(Place::restore, restore_screen);
    set(Place::print, print_screen);
    set(Place::inventory, inventory_screen);
    set(Place::back_to_catalogue, back_to_catalogue);
    set(Place::labels, labels_screen);
    set(Place::end_program, [](Utility&) { return Place::end_program; });
    for (auto h : t)
        if (!h) throw std::logic_error("a place without a handler");
    return t;
}

}  // namespace

const PlaceTable& place_table() {
    static const PlaceTable table = make_table();
    return table;
}

void run_utility(Utility& u, Place start) {
    const PlaceTable& places = place_table();
    Place place = start;
    while (place != Place::end_program) {
        const Place here = place;
        try {
            try {
                place = places[static_cast<std::size_t>(place)](u);
            } catch (const Failure& f) {
                show_file_error(u, f.number, "THE FUNCTION WAS STOPPED BY THIS ERROR.");
                // Without its first screen the program cannot go on.
                place = here == Place::start || here == Place::main_screen ? Place::end_program : Place::main_screen;
            }
        } catch (const console::LeaveRequest&) {
            // F10 or Esc in a window too small to show the program: leave as
            // Esc does, by handing back to the catalogue program. The leave
            // comes while a key is awaited, so no function is half done.
            place = here == Place::back_to_catalogue ? Place::end_program : Place::back_to_catalogue;
        }
    }
    u.lock.reset();
}

}  // namespace velm::utility
