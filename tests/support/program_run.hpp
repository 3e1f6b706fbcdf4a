#pragma once
// The whole program on a scripted console, a temp-dir file system with
// fault injection, a recording printer and a runner that records the
// hand-over: keys in, then the screen and the files out.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/place.hpp"
#include "errors/failure.hpp"
#include "app/state.hpp"
#include "console/scripted_backend.hpp"
#include "platform/faulty_file_system.hpp"
#include "platform/printer.hpp"
#include "platform/program_runner.hpp"
#include "support/temp_dir.hpp"

namespace velm::testing {

class RecordingRunner final : public platform::ProgramRunner {
public:
    void replace_with(const std::string& host_path) override {
        if (fails_with) throw Failure{*fails_with};
        started = host_path;
        if (at_start) at_start();
    }
    std::string installed_program(const std::string& name) override {
        asked_for = name;
        return installed;
    }
    std::string started;
    std::function<void()> at_start;  // runs as the program would start: what it finds
    std::string installed;           // the installed program the runner reports ("" none)
    std::string asked_for;           // the installed program's name last asked for
    std::optional<int> fails_with;   // the program cannot be started: this error number
};

// Which printer the program prints to: the recording one, or the program's
// own printer file (PRINTER.TXT in the run's folder).
enum class PrintTo { recorder, printer_file };

struct ProgramRun {
    explicit ProgramRun(int pages = 4, PrintTo print_to = PrintTo::recorder);

    // Runs the program from its start with the keys of `script` until it
    // ends or waits for a key after the script is used up. Returns true when
    // the program ended.
    bool run(std::string_view script);
    // The same from a given place with the state the last run left (the
    // last run stopped inside a screen; this enters the trampoline afresh).
    bool run_from(app::Place place, std::string_view script);
    std::string row(int r) const { return console.row_text(r); }
    std::string text_at(int r, int c, int n) const { return console.text_at(r, c, n); }
    std::string screen() const { return console.dump(); }
    // A new program state on the same folder, as a new process of the
    // program has: nothing kept in memory. The state before goes as a process
    // that ends leaves its files: closed, its lock dropped, nothing more
    // written (a program ended by a signal runs app::shut_down first).
    void start_afresh();

    TempDir dir;
    platform::FaultyFileSystem fs;
    console::ScriptedConsole console;
    platform::RecordingPrinter printer;   // what was printed; can fail on command
    std::unique_ptr<platform::Printer> printer_file;  // with PrintTo::printer_file
    platform::PaperRetryPrinter retrying_printer;  // the program's printer: asks for paper
    RecordingRunner runner;
    std::unique_ptr<app::App> app;
};

}  // namespace velm::testing
