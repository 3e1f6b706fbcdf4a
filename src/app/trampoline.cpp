#include "app/trampoline.hpp"

#include "app/key_indexes.hpp"
#include "app/error_recovery.hpp"
#include "console/backend.hpp"
#include "errors/failure.hpp"

namespace velm::app {

void shut_down(App& app) {
    close_indexes(app);
    app.files.close_all();
}

void run_trampoline(App& app, const PlaceTable& places, Place start) {
    Place place = start;
    while (place != Place::end_program) {
        try {
            try {
                place = places[static_cast<std::size_t>(place)](app);
                // What a job wrote to the report file is in the file when the
                // program moves on.
                app.files.flush_report();
            } catch (const Failure& f) {
                place = app.exiting ? Place::end_program : error_recovery(app, f.number);
            }
        } catch (const console::LeaveRequest&) {
            // Asked while the program could not be seen; it waited for a key
            // then, so no change to the files is half done.
            place = app.exiting ? Place::end_program : Place::exit_program;
        }
    }
    shut_down(app);
}

}  // namespace velm::app
