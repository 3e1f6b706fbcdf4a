#include "app/trampoline.hpp"

#include "app/key_indexes.hpp"
#include "app/error_recovery.hpp"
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
            place = places[static_cast<std::size_t>(place)](app);
        } catch (const Failure& f) {
            place = app.exiting ? Place::end_program : error_recovery(app, f.number);
        }
    }
    shut_down(app);
}

}  // namespace velm::app
