#pragma once
// Reports: where search results and listed entries go in the printer and
// disk output modes. The report file prompt, the criteria header that opens a
// search report, the two entry layouts (the full layout of 5, 13 or 19 lines
// by level, and the one-line layout), the total that closes a search report,
// and the printer's page accounting with its form feeds and the new-sheet
// prompt. The layouts are built from the texts of the entry last loaded.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::search {

// The printer and the report file differ in a few lines of the layouts.
enum class Destination { printer, report_file };

// The full layout's lines, from loaded_texts and the field labels; the
// second form builds them in `lines`, whose strings keep their storage.
std::vector<std::string> full_layout(const app::App& app, Destination to = Destination::printer);
void full_layout(const app::App& app, Destination to, std::vector<std::string>& lines);

// The one-line layout: TYPE, DESCRIPTION and YEAR/PERIOD, cut to 20, 35 and
// 10 characters (70 characters on the printer, 71 in the report file).
std::string one_line_layout(const app::App& app, Destination to);

// The criteria header of a search report: every criterion of the level as
// typed, in force or not, each label right-aligned so that the colons stand
// in column 17.
std::vector<std::string> criteria_header(const app::App& app, Destination to);

// The report file's name for an answer to the file prompt: "VELM.DOC" for
// an empty answer, otherwise the answer and ".DOC"; nothing when the answer
// holds a "." or the name is too long (12 characters, 14 with a drive
// letter and ":").
std::optional<std::string> report_file_name(std::string_view answer);

// Asks for the report file's name until one is accepted, then opens it
// (creating or emptying it) in place of the report file open before. Escape
// gives the job up: the returned place is a fresh print/search screen.
std::optional<app::Place> ask_report_file(app::App& app);

// The criteria header to the printer (page_line_count then counts its
// lines) or to the report file.
void print_search_header(app::App& app);
void write_search_header(app::App& app);

// Loads current_entry and prints it: the one-line layout in line_cp, the full
// layout otherwise, with page accounting.
void print_entry(app::App& app);

// Loads current_entry and writes it to the report file: the one-line layout
// in line_dsk, the full layout otherwise.
void write_entry(app::App& app);

// Prints the full layout and counts its lines on the page; a page that is
// then full is ended by page_break.
void print_full_entry(app::App& app);

// A form feed; in the modes that print sheet by sheet (and before any output
// mode is chosen) the user is asked for a new sheet.
void page_break(app::App& app);

// The total that closes a search report, by output mode.
void finish_report(app::App& app);

// F3 on a shown entry: "PRINTING... " while the entry prints, then the
// form's key loop again.
app::Place print_shown_entry(app::App& app);

}  // namespace velm::search
