/*
 * Types a script into the console and drives the program through the trampoline until it ends or
 * the keys run out.
 */
#include "support/program_run.hpp"

#include "app/trampoline.hpp"
#include "program/places.hpp"

namespace velm::testing {

// The paper callback looks up app only when called, since app is built last, after the printer it
// uses.
ProgramRun::ProgramRun(int pages, PrintTo print_to)
    : fs(platform::make_host_file_system(dir.str())), console("", pages),
      printer_file(print_to == PrintTo::printer_file ? platform::make_file_printer(fs) : nullptr),
      retrying_printer(printer_file ? *printer_file : printer, [this] { program::paper_out(*app); }),
      app(std::make_unique<app::App>(console, fs, retrying_printer, runner)) {}

void ProgramRun::start_afresh() { app = std::make_unique<app::App>(console, fs, retrying_printer, runner); }

bool ProgramRun::run(std::string_view script) { return run_from(app::Place::program_start, script); }

bool ProgramRun::run_from(app::Place place, std::string_view script) {
    console.type(script);
    try {
        app::run_trampoline(*app, program::place_table(), place);
        return true;
    } catch (const console::ScriptExhausted&) {
        // Running out of keys is a normal stop; app is kept for inspection or another run_from.
        return false;
    }
}

}  // namespace velm::testing
