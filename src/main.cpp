// Wires the real backends together and runs the program.
#include <cstdio>
#include <exception>

#include "console/console.hpp"
#include "console/terminal_backend.hpp"

int main() {
    using namespace velm::console;
    try {
        TerminalBackend terminal;
        Console con(terminal);
        con.clear_page();
        con.write_text(" - FOR MEMORABILIA COLLECTIONS - BELLS, PLATES, DOLLS, ECT.", true);
        con.show_cursor(true);
        con.install_function_keys();
        while (!is_key(con.next_key(), key::escape)) {
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velm: %s\n", e.what());
        return 1;
    }
    return 0;
}
