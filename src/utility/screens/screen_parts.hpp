#pragma once
// Pieces every screen of the catalogue utilities draws the same way.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "utility/screens/utility_state.hpp"

namespace velm::utility {

// Clears the page in the normal colours and writes the title bar on row 1:
// dark-shade bars on both sides of the text, 75 columns in all.
void paint_title(Utility& u, std::string_view title);

// The function-key line (row 25) in reverse colours: each text at its column.
struct KeyLabel {
    int column;
    std::string_view text;
};
void paint_key_line(Utility& u, std::initializer_list<KeyLabel> labels);

// A bar of `width` cells at a place: full blocks for the share done, light
// shade for the rest, then the percentage.
void paint_progress(Utility& u, int row, int col, int width, double fraction);

// The functions' progress bar: on row 14, 55 cells from column 11.
inline constexpr int bar_row = 14;
inline constexpr int bar_column = 11;
inline constexpr int bar_width = 55;
void paint_bar(Utility& u, double fraction);

// The bar as a progress callback of a long function: false (stop) once Esc
// is typed.
std::function<bool(double fraction)> stoppable_bar(Utility& u);

// Writes the question at a place and waits for Y or N (Escape and F10 are
// N; other keys beep). True for Y.
bool ask_yes_no(Utility& u, int row, int col, std::string_view question);

// Writes the prompt at a place and waits for any key.
void wait_for_any_key(Utility& u, int row, int col, std::string_view prompt = "Push any key for the utilities menu... ");

// The catalogue's base name, level and entry count on one row.
void paint_catalogue_line(Utility& u, int row);

// Writes a text from a place, wrapped at blanks to lines of `width`
// columns; returns the rows it took.
int write_wrapped(Utility& u, int row, int col, std::string_view text, int width = 76);

// Writes the prompt at a place and reads a file name typed on the row below
// it, from the same column: the typed text as a path of the host (UTF-8),
// `offered` when only Enter is typed, nothing for Escape.
std::optional<std::string> ask_file_name(Utility& u, int row, int col, std::string_view prompt, const std::string& offered);

// A host path (UTF-8) as the screen shows it (code page 437).
std::string shown(std::string_view utf8);

// True when a file of the host path can be opened for reading.
bool host_file_exists(platform::FileSystem& fs, const std::string& path);

// The spreadsheet file a catalogue's functions offer: NAME.CSV in the
// working folder.
std::string offered_csv_name(const Utility& u);

// For a function that writes: the catalogue lock. Held from the start, or
// taken now when the window that held it then has let it go (a restore cut
// short is finished first). When another window holds it: the in-use
// notice, a key, and false (nothing is done).
bool hold_catalogue(Utility& u);

// For a function that only reads: beside a window that holds the catalogue,
// the save lock shared while the function reads (catalogue_access.hpp);
// nothing to hold when this program holds the catalogue. Nothing, with the
// message of the main screen set, when a change in the other window did not
// end in time.
std::optional<std::unique_ptr<platform::Lock>> hold_for_reading(Utility& u);

// The error screen of the utilities: the header and the number's message
// (as the catalogue program words them), what it means here on row 12, and
// the prompt on row 16.
void show_file_error(Utility& u, int number, std::string_view consequence = {});

}  // namespace velm::utility
