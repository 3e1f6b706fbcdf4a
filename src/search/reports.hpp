#pragma once
// Report layouts for the printer: the full layout of an entry (5, 13 or 19
// lines by level) from the texts of the entry last loaded, with the
// printer's page accounting.
#include <string>
#include <vector>

#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::search {

// The full layout's lines for the printer, from loaded_texts and the field
// labels.
std::vector<std::string> full_layout(const app::App& app);

// Prints the full layout and counts its lines on the page; a page that is
// then full is ended by page_break.
void print_full_entry(app::App& app);

// A form feed; in the modes that print sheet by sheet (and before any output
// mode is chosen) the user is asked for a new sheet.
void page_break(app::App& app);

// F3 on a shown entry: "PRINTING... " while the entry prints, then the
// form's key loop again.
app::Place print_shown_entry(app::App& app);

}  // namespace velm::search
