// velm-utility: the catalogue utilities. Without arguments the full-screen
// program on the terminal; with a script flag that one function, without a
// screen.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "console/terminal_backend.hpp"
#include "console/terminal_exec_runner.hpp"
#include "console/terminal_type.hpp"
#include "platform/file_system.hpp"
#include "platform/own_documents.hpp"
#include "platform/program_runner.hpp"
#include "platform/stop_signals.hpp"
#include "utility/flags/script.hpp"
#include "utility/program/utility_program.hpp"

using namespace velm;

int main(int argc, char** argv) {
    try {
        auto files = platform::make_host_file_system();
        if (argc > 1) {
            // Ctrl+C or SIGTERM stops the job as a kill would (every job
            // leaves whole files then), its temporary files removed.
            platform::stop_on_signals(utility::exit_status::stopped, "velm-utility: stopped; nothing half-written\n");
            const std::vector<std::string_view> args(argv + 1, argv + argc);
            const std::string documents = platform::documents_text(
                platform::find_own_documents("velm-utility", platform::own_executable_dir()));
            return utility::run_script(args, *files, {std::cout, std::cerr, platform::error_stream_is_terminal()},
                                       documents);
        }
        // A terminal that cannot place the cursor would show only the last
        // row: say so before anything is touched.
        if (const char* term = std::getenv("TERM")) {
            if (const std::string why = console::terminal_type_refusal(term); !why.empty()) {
                std::fprintf(stderr, "velm-utility: %s\n", why.c_str());
                return utility::exit_status::failed;
            }
        }
        console::TerminalBackend terminal;
        console::Console screen(terminal);
        console::TerminalExecRunner runner(terminal);
        utility::Utility u(screen, *files, runner);
        // Closing the window: the lock goes with the process; every write
        // has reached the system (index files are replaced whole by rename).
        terminal.on_termination([&](int) { u.lock.reset(); });
        utility::run_utility(u);
        terminal.restore();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velm-utility: %s\n", e.what());
        return utility::exit_status::failed;
    }
    return 0;
}
