// Function 8: print the printer file.
#include "errors/failure.hpp"
#include "utility/screens/function_screens.hpp"
#include "utility/jobs/import_csv.hpp"
#include "utility/jobs/printer_file.hpp"
#include "utility/jobs/report_text.hpp"
#include "utility/screens/screen_parts.hpp"

namespace velm::utility {

// Each way out leads back to the main screen, but the user is told in one of two manners. With
// nothing to print, u.message is set and the main screen shows the words; once lines have been
// written on this page, it waits for a key instead so that they can be read.
Place print_screen(Utility& u) {
    console::Console& c = u.console;
    paint_title(u, "PRINT THE PRINTER FILE");
    write_wrapped(u, 4, 4,
                  "THE CATALOG PROGRAM PRINTS INTO THE FILE PRINTER.TXT OF THIS FOLDER (ADDING TO IT, A FORM FEED "
                  "ENDING EACH PAGE). HERE IT GOES TO THE DEFAULT PRINTER OF THIS MACHINE.");
    const PrinterFileState state = inspect_printer_file(u.fs);
    // Zero bytes stands for a missing file as well as an empty one; state.exists only chooses the
    // wording.
    if (state.bytes == 0) {
        u.message = state.exists ? "PRINTER.TXT IS EMPTY: THERE IS NOTHING TO PRINT."
                                 : "THERE IS NO PRINTER.TXT YET: THERE IS NOTHING TO PRINT.";
        return Place::main_screen;
    }
    c.write_at(8, 4, "PRINTER.TXT: " + grouped(state.pages) + (state.pages == 1 ? " PAGE, " : " PAGES, ") +
                         grouped(state.bytes) + (state.bytes == 1 ? " BYTE." : " BYTES."));
    const std::string command = find_print_command();
    if (command.empty()) {
        write_wrapped(u, 10, 4,
                      "THE PRINT COMMAND lp (CUPS) IS NOT INSTALLED ON THIS MACHINE, SO THE FILE CANNOT BE SENT "
                      "FROM HERE. PRINT PRINTER.TXT FROM ANOTHER PROGRAM, OR INSTALL THE PACKAGE cups-client.");
        wait_for_any_key(u, 23, 4);
        return Place::main_screen;
    }
    if (!ask_yes_no(u, 10, 4, "SEND IT TO THE DEFAULT PRINTER WITH lp? (Y/N) ")) return Place::main_screen;
    c.write_at(12, 4, "SENDING...");
    // The notice has to be on the screen before print_printer_file runs, because nothing more is
    // drawn until that call returns its outcome.
    c.present();
    const PrintResult r = print_printer_file(u.fs, command);
    std::uint64_t replaced = 0;
    // Converted to the screen's code page first and cut afterwards, so the 70 counts screen
    // characters and not UTF-8 bytes. From column 6 the text then ends at column 75 at the latest.
    const std::string said = typed_text(r.output, replaced).substr(0, 70);
    if (r.outcome != PrintOutcome::sent) {
        c.write_at(12, 4, "lp DID NOT TAKE IT; PRINTER.TXT IS KEPT.");
        if (!said.empty()) c.write_at(13, 6, said);
        wait_for_any_key(u, 23, 4);
        return Place::main_screen;
    }
    c.write_at(12, 4, "SENT TO THE DEFAULT PRINTER.");
    if (!said.empty()) c.write_at(13, 6, said);
    if (ask_yes_no(u, 15, 4, "EMPTY PRINTER.TXT NOW? (Y/N) ")) {
        // The catalogue program adds to it while it has the catalogue open.
        if (!hold_catalogue(u)) return Place::main_screen;
        try {
            // The size comes from the print result and not from the state inspected at the top,
            // which was read before the questions waited for an answer.
            empty_printer_file(u.fs, r.file.bytes);
            c.write_at(17, 4, "PRINTER.TXT IS EMPTY NOW.");
        } catch (const Failure& f) {
            show_file_error(u, f.number, "PRINTER.TXT WAS SENT, BUT IT COULD NOT BE EMPTIED.");
            return Place::main_screen;
        }
    } else {
        c.write_at(17, 4, "PRINTER.TXT IS KEPT AS IT IS.");
    }
    wait_for_any_key(u, 23, 4);
    return Place::main_screen;
}

}  // namespace velm::utility
