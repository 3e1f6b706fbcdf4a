#pragma once
// The whole program on the scripted console over a folder in memory, as one
// process of it: keys in, the files and the screen out. A printer that
// records, a hand-over to the utilities that does nothing.
#include <string_view>

#include "app/state.hpp"
#include "console/scripted_backend.hpp"
#include "memory_file_system.hpp"
#include "platform/printer.hpp"
#include "platform/program_runner.hpp"

namespace velm::fuzzing {

class NoHandOver final : public platform::ProgramRunner {
public:
    void replace_with(const std::string&) override {}
};

struct ScriptedProgram {
    explicit ScriptedProgram(MemoryFileSystem& fs, int pages = console::page_total)
        : console("", pages), app(console, fs, printer, runner) {}

    // Runs the program from its start with the keys of `script` until it
    // ends or waits for a key the script does not have; its files are
    // closed then, as at the end of a process.
    void run(std::string_view script);

    console::ScriptedConsole console;
    platform::RecordingPrinter printer;
    NoHandOver runner;
    app::App app;
};

}  // namespace velm::fuzzing
