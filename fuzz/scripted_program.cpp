/*
 * Queues the whole script as keys, then runs the place table from program start.
 */
#include "scripted_program.hpp"

#include "app/trampoline.hpp"
#include "program/places.hpp"

namespace velm::fuzzing {

void ScriptedProgram::run(std::string_view script) {
    console.type(script);
    try {
        app::run_trampoline(app, program::place_table(), app::Place::program_start);
    } catch (const console::ScriptExhausted&) {
        // Running out of keys abandons the trampoline midway, so shutdown happens here.
        app::shut_down(app);
    }
}

}  // namespace velm::fuzzing
