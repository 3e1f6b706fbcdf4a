#pragma once
// The entry form's layout: every field of the three form pages as one table,
// and the routines that paint a page, write the cell grid into its fields and
// empty them.
//
// A field is drawn as its label from column 1, the opening bracket (17), one
// fill character (177) per cell and the closing bracket (16). Its text lives
// in form_cells at (buffer_row, screen column), one cell per column; a field's
// text is its cells concatenated, an empty cell adding nothing.
//
// Form page k is drawn on text page k and shown by making that page active
// and visible; a painted page is shown again as it was left. In
// single_page_mode everything is drawn on the one page in use and a form page
// is painted afresh every time it is shown.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "storage/formats.hpp"

namespace velm::form {

inline constexpr std::uint8_t open_bracket = 17;
inline constexpr std::uint8_t close_bracket = 16;
inline constexpr std::uint8_t fill_char = 177;
inline constexpr std::uint8_t bar_char = 178;

inline constexpr int form_page_total = 3;

// The record a form page is stored in: page 1 the main record, page 2 the
// advanced record, page 3 the insurance record.
enum class FormRecord : std::uint8_t { entry, advanced, insurance };

struct FormField {
    int page;                       // 1..3
    int row;                        // screen row
    std::string_view label;         // fixed label with its blank; empty for a field label
    int label_number;               // 1..11: field label of the catalogue, 0: fixed label
    int bracket_col;                // opening bracket
    int first_col;                  // first cell
    int width;                      // cells
    int buffer_row;                 // row of form_cells
    FormRecord record;
    storage::FieldSpec record_field;
    std::string_view before_cells;  // between the opening bracket and the first cell ("$")
    int blanks_after;               // blanks written after the closing bracket

    constexpr int last_col() const { return first_col + width - 1; }
    // The column of the closing bracket.
    constexpr int closing_col() const { return first_col + width; }
    // The column just left of the first cell: the cursor never stands there.
    constexpr int left_limit() const { return first_col - 1; }
};

// All 21 fields, page by page, each page's fields in cursor order (top to
// bottom).
inline constexpr std::array<FormField, 21> form_fields{{
    // page, row, label, label number, bracket, first cell, width, buffer row,
    // record and field, text before the cells, blanks after the closing bracket
    {1, 4, "TYPE ", 0, 6, 7, 40, 4, FormRecord::entry, storage::EntryRecord::type, "", 0},
    {1, 6, "DESCRIPTION ", 0, 13, 14, 60, 6, FormRecord::entry, storage::EntryRecord::description, "", 0},
    {1, 8, "SOURCE/MFGR ", 0, 13, 14, 40, 8, FormRecord::entry, storage::EntryRecord::source_mfgr, "", 0},
    {1, 10, "YEAR/PERIOD ", 0, 13, 14, 14, 10, FormRecord::entry, storage::EntryRecord::year_period, "", 25},
    {1, 12, "", 1, 6, 7, 25, 12, FormRecord::entry, storage::EntryRecord::note, "", 0},
    {1, 14, "VALUE ", 0, 7, 9, 8, 14, FormRecord::entry, storage::EntryRecord::value, "$", 0},

    {2, 8, "", 2, 11, 12, 40, 1, FormRecord::advanced, storage::AdvancedRecord::condition, "", 0},
    {2, 10, "", 3, 11, 12, 40, 3, FormRecord::advanced, storage::AdvancedRecord::variation, "", 0},
    {2, 12, "", 4, 7, 8, 40, 5, FormRecord::advanced, storage::AdvancedRecord::other, "", 0},
    {2, 14, "", 5, 9, 10, 20, 7, FormRecord::advanced, storage::AdvancedRecord::version, "", 0},
    {2, 16, "", 6, 12, 13, 8, 9, FormRecord::advanced, storage::AdvancedRecord::date_purch, "", 0},
    {2, 18, "", 7, 11, 12, 10, 11, FormRecord::advanced, storage::AdvancedRecord::orig_cost, "", 0},
    {2, 20, "", 8, 8, 9, 60, 13, FormRecord::advanced, storage::AdvancedRecord::note_1, "", 0},
    {2, 22, "", 9, 8, 9, 60, 15, FormRecord::advanced, storage::AdvancedRecord::note_2, "", 0},
    {2, 24, "", 10, 8, 9, 60, 17, FormRecord::advanced, storage::AdvancedRecord::note_3, "", 0},

    {3, 10, "PURCH. FROM ", 0, 13, 14, 35, 19, FormRecord::insurance, storage::InsuranceRecord::purch_from, "", 0},
    {3, 12, "ADDRESS ", 0, 9, 10, 35, 21, FormRecord::insurance, storage::InsuranceRecord::address, "", 0},
    {3, 14, "CITY/STATE ", 0, 12, 13, 30, 23, FormRecord::insurance, storage::InsuranceRecord::city_state, "", 0},
    {3, 16, "ZIP ", 0, 5, 6, 10, 25, FormRecord::insurance, storage::InsuranceRecord::zip, "", 0},
    {3, 18, "PHONE ", 0, 7, 8, 14, 27, FormRecord::insurance, storage::InsuranceRecord::phone, "", 0},
    {3, 20, "", 11, 10, 11, 24, 29, FormRecord::insurance, storage::InsuranceRecord::misc, "", 0},
}};

// Columns taken by a field's label and its blank: a field label is always as
// wide as its stored form, so the brackets never move.
constexpr int label_columns(const FormField& f) {
    if (f.label_number == 0) return static_cast<int>(f.label.size());
    return static_cast<int>(storage::label_widths[static_cast<std::size_t>(f.label_number - 1)]) + 1;
}

// The buffer row of a field follows from its screen row and page.
constexpr int buffer_row_for(int page, int row) { return page == 1 ? row : page == 2 ? row - 7 : row + 9; }

constexpr bool layout_is_consistent() {
    for (const FormField& f : form_fields) {
        if (label_columns(f) + 1 != f.bracket_col) return false;
        if (f.bracket_col + 1 + static_cast<int>(f.before_cells.size()) != f.first_col) return false;
        if (f.width != f.record_field.width || f.record_field.kind != storage::FieldKind::text) return false;
        if (f.buffer_row != buffer_row_for(f.page, f.row)) return false;
        if (static_cast<int>(f.record) != f.page - 1) return false;
        if (f.closing_col() + f.blanks_after > console::screen_columns) return false;
    }
    return true;
}
static_assert(layout_is_consistent());

// --- lookups -----------------------------------------------------------------

// The fields of form page k (1..3) in cursor order; empty for another k.
std::span<const FormField> page_fields(int k);
// The field on a screen row of form page k, or nullptr.
const FormField* field_on_row(int k, int row);
// The field held in a row of form_cells, or nullptr.
const FormField* field_by_buffer_row(int buffer_row);

// The record layout a form page is stored in.
const storage::RecordLayout& record_layout(FormRecord record);

// How many form pages the catalogue's level uses: page 2 above 2 (ADVANCED),
// page 3 above 4 (INSURANCE).
int page_count(int level);

// The label as written: the fixed text, or field label k through a text
// picture of its stored width, then a blank.
std::string label_text(const app::App& app, const FormField& field);

// A field's text: its cells from first to last concatenated.
std::string field_text(const app::App& app, const FormField& field);

// --- painting ------------------------------------------------------------------

// " ENTRY: #########," with current_entry (or n) at row 1, column 60, in the
// current colours.
void write_entry_number(app::App& app);
void write_entry_number(app::App& app, storage::RecordNumber n);

// Makes text page k active and visible, unless single_page_mode is set.
void show_form_page(app::App& app, int k);

// Paints form page k (1..3) for the current form_mode, level, form_title and
// current_entry, puts the cursor (cursor_row, cursor_col) on the page's first
// field and sets page_painted[k]. Unless single_page_mode is set the page is
// shown first, and a page already painted is left as it is. The caller runs
// draw_page_cells for pages 2 and 3.
void paint_page(app::App& app, int k);

// Writes form_cells into the fields of page k in reverse colours, each field
// from its first cell on (an empty cell writes nothing, so the fill shows after
// the text). Pages 2 and 3 first redraw, in normal colours, the page-1 rows
// shown above their fields (TYPE and DESCRIPTION; on page 3 also
// SOURCE/MFGR) with their cells. Returns with normal colours set.
void draw_page_cells(app::App& app, int k);

// Empties every cell of page k's fields.
void clear_page_cells(app::App& app, int k);

}  // namespace velm::form
