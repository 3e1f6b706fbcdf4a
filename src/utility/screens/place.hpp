#pragma once
// Where the catalogue utilities go next: every screen returns a Place and
// one loop runs them (utility_program.hpp), as in the catalogue program.
#include <cstdint>

namespace velm::utility {

enum class Place : std::uint8_t {
    start,              // read the settings, take the catalogue lock
    main_screen,        // the catalogue's state and the menu
    rebuild,            // 1: build or rebuild the key indexes
    switch_index,       // 2: the index feature on or off
    check,              // 3: check the catalogue and its indexes
    export_csv,         // 4: export to a spreadsheet file
    import_csv,         // 5: import from a spreadsheet file
    backup,             // 6: back up the catalogue
    restore,            // 7: restore a backup
    print,              // 8: print the printer file
    inventory,          // I: the inventory for the insurer, and the photos
    back_to_catalogue,  // 9, Esc, F10: the catalogue program takes over
    labels,             // 0: the field labels
    end_program,        // the end, to the shell
    count_
};

}  // namespace velm::utility
