#include "utility/screens/function_screens.hpp"

#include "errors/failure.hpp"
#include "utility/screens/main_screen.hpp"
#include "utility/screens/screen_parts.hpp"

namespace velm::utility {

Place back_to_catalogue(Utility& u) {
    u.console.write_at(prompt_row, 49, " LOADING THE CATALOG PROGRAM ");
    u.console.present();
    const std::string program = u.find_catalogue_program();
    int error = error::file_not_found;
    if (!program.empty()) {
        // The catalogue program takes the lock itself when it opens the
        // catalogue.
        u.lock.reset();
        try {
            u.runner.replace_with(program);
            return Place::end_program;  // a runner of tests records the call and returns
        } catch (const Failure& f) {
            error = f.number;
        }
    }
    paint_title(u, "CATALOG UTILITIES");
    u.console.write_at(4, 1, "THE CATALOG PROGRAM (velm) COULD NOT BE STARTED: ERROR CODE " + std::to_string(error) + ".");
    u.console.write_at(6, 1, "IT IS LOOKED FOR BESIDE THIS PROGRAM, THEN IN THE FOLDERS OF PATH.");
    u.console.write_at(7, 1, "START IT WITH THE COMMAND velm IN THIS FOLDER.");
    wait_for_any_key(u, 9, 1, "Push any key to leave... ");
    return Place::end_program;
}

}  // namespace velm::utility
