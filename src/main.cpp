// Wires the real backends together and runs the program: the terminal, the
// host's files, the printer file and the hand-over by exec.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "app/trampoline.hpp"
#include "console/console.hpp"
#include "console/terminal_backend.hpp"
#include "console/terminal_exec_runner.hpp"
#include "console/terminal_type.hpp"
#include "platform/file_system.hpp"
#include "platform/own_documents.hpp"
#include "platform/printer.hpp"
#include "platform/program_runner.hpp"
#include "program/places.hpp"
#include "screens/catalogue_in_use.hpp"

namespace {

using namespace velm;

// What `velm --help` prints (and, on standard error, any other argument).
std::string usage(const std::string& documents) {
    return "Usage: velm\n"
           "       velm -h | --help | --version\n"
           "\n"
           "A full-screen catalogue manager for memorabilia collections (bells, plates,\n"
           "dolls, ...), for a terminal of at least 80 columns and 25 rows. It takes no\n"
           "other arguments.\n"
           "\n"
           "It works in the folder it is started in and keeps its files there: the\n"
           "settings VELM.BMS; the catalogue NAME.DAT with NAME.DA2, NAME.DA3 and\n"
           "NAME.PTO (VELM.DAT until another catalogue is chosen); its three key indexes\n"
           "(.NDX); report files (.DOC) and the printer file PRINTER.TXT. Start it in\n"
           "the folder where a catalogue lives, or is to be made: a folder of your own,\n"
           "such as ~/velm-catalogues.\n"
           "\n"
           "The catalogue utilities (key indexes, check, spreadsheet export and import,\n"
           "backups, printing) are the program velm-utility: main menu item 4 starts\n"
           "it, or run it in the catalogue's folder; velm-utility --help lists its flags\n"
           "for scripts.\n" +
           std::string(documents.empty() ? "" : "\n") + documents;
}

bool is_help(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// The program is started without arguments; these few are answered without
// touching the terminal or any file. Returns the exit status.
int answer_arguments(int argc, char** argv) {
    const std::string_view first = argv[1];
    const std::string documents =
        platform::documents_text(platform::find_own_documents("velm", platform::own_executable_dir()));
    if (argc == 2 && is_help(first)) {
        std::fputs(usage(documents).c_str(), stdout);
        return 0;
    }
    if (argc == 2 && first == "--version") {
        std::puts("velm " VELM_VERSION);
        return 0;
    }
    const bool known = is_help(first) || first == "--version";
    std::fprintf(stderr, "velm: unexpected argument \"%s\"\n\n%s", known ? argv[2] : argv[1], usage(documents).c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) return answer_arguments(argc, argv);
    // A terminal that cannot place the cursor would show only the last row:
    // say so before anything is touched.
    if (const char* term = std::getenv("TERM")) {
        if (const std::string why = console::terminal_type_refusal(term); !why.empty()) {
            std::fprintf(stderr, "velm: %s\n", why.c_str());
            return 1;
        }
    }
    try {
        console::TerminalBackend terminal;
        console::Console screen(terminal);
        auto files = platform::make_host_file_system();
        auto printer_file = platform::make_file_printer(*files);
        app::App* running = nullptr;
        platform::PaperRetryPrinter printer(*printer_file, [&] { program::paper_out(*running); });
        console::TerminalExecRunner runner(terminal);
        app::App app(screen, *files, printer, runner);
        running = &app;
        // Closing the terminal window or SIGTERM: the files are closed and
        // the catalogue lock dropped as at a clean exit (every write has
        // reached the system already).
        terminal.on_termination([&](int) { app::shut_down(app); });

        program::run_program(app);

        const bool finished = app.exiting;
        terminal.restore();
        // The exit screen's words stay in the shell, as they stayed on the
        // DOS screen.
        if (finished) std::puts("F O R   M E M O R A B I L I A   C O L L E C T I O N S   Finished");
        // So does the reason a run ended at once: the catalogue is open in
        // another window (nothing was written).
        if (!app.in_use_elsewhere.empty()) std::puts(screens::catalogue_in_use_line(app.in_use_elsewhere).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velm: %s\n", e.what());
        return 1;
    }
    return 0;
}
