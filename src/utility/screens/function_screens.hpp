#pragma once
// The screens of the utilities' functions; each returns where to go next.
#include "utility/screens/place.hpp"
#include "utility/screens/utility_state.hpp"

namespace velm::utility {

// Function 1: rebuilds the three indexes with a progress bar (Esc stops it,
// the old files staying as they were), shows what was written, then offers
// to switch the index feature on when it is off.
Place rebuild_screen(Utility& u);

// Function 2: switches the index feature off, or on when all three index
// files are sound and hold the entries' keys (the check's comparison, with
// a progress bar); otherwise says which do not and offers the rebuild.
Place switch_index_screen(Utility& u);

// Function 3: checks the catalogue with a progress bar, writes CHECK.TXT,
// shows the report page by page and, when it found problems, offers the
// rebuild.
Place check_screen(Utility& u);

// Function 4: asks for the spreadsheet file (NAME.CSV offered) and whether
// the deleted entries go too, then writes it with a progress bar (Esc stops
// it, nothing written: an older file of that name stays as it was).
Place export_screen(Utility& u);

// Function 5: asks for the spreadsheet file, reads it through with a
// progress bar and shows the preview (what is wrong, naming the row, or the
// columns, the first rows, the count and the notes); on Y backs the
// catalogue up and imports the rows (Esc stops between two entries).
Place import_screen(Utility& u);

// Function 6: backs the catalogue up with a progress bar and says where.
Place backup_screen(Utility& u);

// Function 7: lists the catalogue's backups, the newest first (Up, Down,
// PgUp, PgDn), and restores the one chosen with Enter after a Y, the files
// as they are backed up first.
Place restore_screen(Utility& u);

// Function 8: shows the printer file's size and pages, sends it to the
// default printer with lp when that is installed (and says plainly when it
// is not), then offers to empty it.
Place print_screen(Utility& u);

// Function 0: lists the eleven field labels with their widths and renames
// the one chosen by its number; a text longer than the label's width cannot
// be typed; Enter alone gives it its default again.
Place labels_screen(Utility& u);

// Function I: the inventory for the insurer (a PDF or HTML file, with a
// progress bar; Esc stops it, the file left as it was; an existing file is
// replaced only after a Y), then an offer to print a PDF with lp; and the
// photos of an entry: one added (copied into PHOTOS), one taken out.
Place inventory_screen(Utility& u);

// Function 9, Esc and F10: releases the catalogue lock and starts the
// catalogue program (velm, beside this program or on PATH) in its place.
// When it cannot be found or started: a notice, a key, and the end.
Place back_to_catalogue(Utility& u);

}  // namespace velm::utility
