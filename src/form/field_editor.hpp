#pragma once
// The field editor: moves the cursor within and between the fields of the
// current form page, stores typed characters in form_cells, deletes and
// inserts inside a field, and changes pages. Editing is overtype; insertion
// lasts from Ins to the key that ends it.
//
// The cursor (form.cursor_row, form.cursor_col) always stands on a field row
// of form.form_page, from the field's first cell to its closing column (the
// closing bracket), which it reaches only by typing into the last cell or by
// an insertion that fills the field. A refused move or key beeps (character 7
// written to the screen).
#include <cstdint>
#include <string>

#include "app/state.hpp"
#include "form/form_layout.hpp"

namespace velm::form {

// The field the cursor is on. A cursor that stands off the fields of its page
// (only a caller that set it by hand can do that) is first put on the page's
// first field, and a column outside the field onto its nearest cell.
const FormField& cursor_field(app::App& app);

// Enter and Down: the first cell of the next field of the page, after the
// last the first. Up: the same backwards.
void next_field(app::App& app);
void previous_field(app::App& app);

// Backspace and Left: one column left; at the left limit a beep and back.
// Nothing is erased.
void move_left(app::App& app);
// Right: one column right; at or past the closing column a beep and one back,
// until the cursor is on the last cell again (from the closing column: two
// beeps).
void move_right(app::App& app);
// Tab: four columns right, then move right; each column beyond the last cell
// costs a beep.
void tab_right(app::App& app);

// Writes the character at the cursor in normal colours, stores it in its cell
// as it is and moves one column right. On the closing column: a beep, the
// character is dropped.
void type_character(app::App& app, std::uint8_t ch);

// Del: the characters shown right of the cursor move one column left up to
// the field's end, which shows fill; each cell from the cursor on takes the
// character now shown there, fill as a space. The field's ends are read from
// the screen (the brackets on the cursor's row). Nothing happens on the
// closing column.
void delete_character(app::App& app);

// Ins: shows " INS " at row 1, column 1 and inserts each typed character at
// the cursor, the rest of the field moving right (the last character falls
// off), until a key with a code below 31 or above 168 (function, cursor and
// editing keys, ESC, Enter, Backspace, Tab) or the field is full. Restores the
// top bar. Returns the ending key when it is ESC, F5, F6, F7 or F8 (for the
// page-1 loop to dispatch), otherwise "". Nothing happens on the closing
// column.
std::string insert_characters(app::App& app);

// PgDn (the caller checks that the page exists): page 2 from page 1, page 3
// from page 2, painted (unless already painted and shown) and its cells drawn.
void next_page(app::App& app);
// PgUp: from page 2 to page 1 (columns 48-77 of rows 14 and 15 blanked), from
// page 3 to page 2. The page is shown as it was left, or painted and drawn
// afresh in single_page_mode.
void previous_page(app::App& app);

}  // namespace velm::form
