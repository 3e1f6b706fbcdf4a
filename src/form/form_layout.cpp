#include "form/form_layout.hpp"

#include <algorithm>

#include "console/pictures.hpp"

namespace velm::form {

using app::App;
using app::FormMode;

namespace {

constexpr std::string_view entry_number_picture = " ENTRY: #########,";
constexpr int entry_number_col = 60;
constexpr int title_col = 18;
constexpr int bar_length = 75;
constexpr int bottom_row = console::screen_rows;

// --- the bottom line of each use of the form -----------------------------------

struct LineItem {
    int col;
    std::string_view text;
};

constexpr LineItem new_entry_line[] = {{1, " F3 - COPY LAST ENTRY "}, {41, " F5 - SAVE "}, {67, " F10 - MENU "}};
constexpr LineItem edit_entry_line[] = {
    {1, " F1/2 - BWD/FWD "}, {18, " F4 - DELETE "}, {32, " F5 - SAVE "}, {58, " F9 - NEW "}, {69, " F10 - MENU "}};
constexpr LineItem search_line[] = {
    {1, " F1 - HELP "}, {15, " F2 - MONITOR    "}, {35, " F3/4 ALL "}, {48, " F6/7/8 - START "}, {68, " F10 - EXIT "}};
constexpr LineItem result_line[] = {
    {1, " F1 - SEARCH AGAIN "}, {27, " F5 - SAVE CHANGES "}, {49, " F9 - END SEARCH "}, {69, " F10 - EXIT "}};

struct ModeLine {
    FormMode mode;
    std::span<const LineItem> items;
};

constexpr ModeLine bottom_lines[] = {
    {FormMode::new_entry, new_entry_line},
    {FormMode::edit_entry, edit_entry_line},
    {FormMode::search_setup, search_line},
    {FormMode::search_criteria, search_line},
};

// Every result mode (6 and above) has the result line. The values the error
// handler leaves in form_mode for a moment (2, 3) never reach a painted form;
// they get the line of new_entry, the mode the main menu resets to.
std::span<const LineItem> bottom_line(FormMode mode) {
    if (app::is_result_mode(mode)) return result_line;
    for (const ModeLine& m : bottom_lines)
        if (m.mode == mode) return m.items;
    return new_entry_line;
}

// --- the page hints ----------------------------------------------------------------

constexpr std::string_view next_page_hint = " PgDn - NEXT PAGE     ";
constexpr std::string_view previous_page_hint = " PgUp - PREVIOUS PAGE ";
constexpr int hint_col = 50;

struct PageHint {
    int page;
    int row;
    std::string_view text;
    bool needs_next_page;  // shown only when the level has a page after this one
};

constexpr PageHint page_hints[] = {
    {1, 17, next_page_hint, true},
    {2, 17, previous_page_hint, false},
    {2, 18, next_page_hint, true},
    {3, 17, previous_page_hint, false},
};

// Page-1 fields redrawn above the fields of each page: none on page 1, TYPE
// and DESCRIPTION on page 2, SOURCE/MFGR too on page 3.
constexpr std::array<std::size_t, form_page_total + 1> context_fields{0, 0, 2, 3};

bool valid_page(int k) { return k >= 1 && k <= form_page_total; }

// Label, brackets, fill and what stands before and after the cells.
void draw_field_frame(App& app, const FormField& f, bool highlight_brackets) {
    console::Console& con = app.console;
    auto bracket_colours = [&] {
        if (highlight_brackets) app.highlight_colours();
        else app.normal_colours();
    };
    app.normal_colours();
    con.write_at(f.row, 1, label_text(app, f));
    bracket_colours();
    con.write_at(f.row, f.bracket_col, std::string(1, static_cast<char>(open_bracket)));
    con.set_colours(app.colours.foreground);
    con.write_text(f.before_cells);
    con.write_text(std::string(static_cast<std::size_t>(f.width), static_cast<char>(fill_char)));
    bracket_colours();
    con.write_text(std::string(1, static_cast<char>(close_bracket)));
    app.normal_colours();
    con.write_text(std::string(static_cast<std::size_t>(f.blanks_after), ' '));
}

// The cells one after the other from the first cell, in the current colours.
// The columns the text does not reach show fill in normal colours: on a freshly
// painted page that is the fill already there, and on a page drawn before it
// keeps an earlier, longer text from staying on the screen.
void write_field_cells(App& app, const FormField& f) {
    console::Console& con = app.console;
    con.write_at(f.row, f.first_col, field_text(app, f));
    const int reached = con.cursor().row == f.row ? con.cursor().col : f.closing_col();
    if (reached >= f.closing_col()) return;
    const console::Attribute colours = con.colours();
    app.normal_colours();
    con.write_text(std::string(static_cast<std::size_t>(f.closing_col() - reached), static_cast<char>(fill_char)));
    con.set_colours(colours.fg, colours.bg);
}

void paint_top_bar(App& app) {
    console::Console& con = app.console;
    app.normal_colours();
    con.clear_page();
    con.write_at(1, 1, std::string(bar_length, static_cast<char>(bar_char)));
    con.write_at(1, title_col, app.form.form_title);
    if (app.form.form_mode != FormMode::search_criteria) write_entry_number(app);
}

void paint_bottom_line(App& app) {
    app.reverse_colours();
    for (const LineItem& item : bottom_line(app.form.form_mode)) app.console.write_at(bottom_row, item.col, item.text);
}

void paint_hints(App& app, int k) {
    app.reverse_colours();
    for (const PageHint& h : page_hints)
        if (h.page == k && (!h.needs_next_page || k < page_count(app.level())))
            app.console.write_at(h.row, hint_col, h.text);
    app.normal_colours();
}

}  // namespace

// --- lookups -----------------------------------------------------------------------

namespace {

// Where each page's fields begin and end in form_fields (the table holds
// them page by page), worked out once: every load asks for them.
struct PageBounds {
    std::size_t first;
    std::size_t last;
};
constexpr std::array<PageBounds, form_page_total + 1> page_bounds = [] {
    std::array<PageBounds, form_page_total + 1> bounds{};
    for (int k = 1; k <= form_page_total; ++k) {
        std::size_t first = 0;
        while (first < form_fields.size() && form_fields[first].page != k) ++first;
        std::size_t last = first;
        while (last < form_fields.size() && form_fields[last].page == k) ++last;
        bounds[static_cast<std::size_t>(k)] = {first, last};
    }
    return bounds;
}();

}  // namespace

std::span<const FormField> page_fields(int k) {
    if (!valid_page(k)) return {};
    const PageBounds& b = page_bounds[static_cast<std::size_t>(k)];
    return std::span<const FormField>(form_fields).subspan(b.first, b.last - b.first);
}

const FormField* field_on_row(int k, int row) {
    for (const FormField& f : page_fields(k))
        if (f.row == row) return &f;
    return nullptr;
}

const FormField* field_by_buffer_row(int buffer_row) {
    for (const FormField& f : form_fields)
        if (f.buffer_row == buffer_row) return &f;
    return nullptr;
}

const storage::RecordLayout& record_layout(FormRecord record) {
    switch (record) {
    case FormRecord::advanced: return storage::AdvancedRecord::layout;
    case FormRecord::insurance: return storage::InsuranceRecord::layout;
    case FormRecord::entry: break;
    }
    return storage::EntryRecord::layout;
}

int page_count(int level) {
    return 1 + (storage::uses_advanced_file(level) ? 1 : 0) + (storage::uses_insurance_file(level) ? 1 : 0);
}

std::string label_text(const App& app, const FormField& field) {
    if (field.label_number == 0) return std::string(field.label);
    const auto index = static_cast<std::size_t>(field.label_number - 1);
    const std::size_t width = storage::label_widths[index];
    // A text picture of the label's width: a backslash, width - 2 blanks, a
    // backslash; then the separating blank.
    std::string picture(width, ' ');
    picture.front() = '\\';
    picture.back() = '\\';
    picture += ' ';
    return console::format_picture(picture, app.catalogue.field_labels[index]);
}

std::string field_text(const App& app, const FormField& field) {
    return app.form.form_cells.text(field.buffer_row, field.first_col, field.last_col());
}

// --- painting ------------------------------------------------------------------------

void write_entry_number(App& app) { write_entry_number(app, app.catalogue.current_entry); }

void write_entry_number(App& app, storage::RecordNumber n) {
    app.console.write_at(1, entry_number_col, console::format_picture(entry_number_picture, static_cast<double>(n)));
}

void show_form_page(App& app, int k) {
    if (!app.single_page_mode) app.console.select_pages(k, k);
}

void paint_page(App& app, int k) {
    if (!valid_page(k)) return;
    const FormField& first = page_fields(k).front();
    app.form.cursor_row = first.row;
    app.form.cursor_col = first.first_col;
    if (!app.single_page_mode) {
        show_form_page(app, k);
        if (app.form.page_painted[static_cast<std::size_t>(k)]) return;
    }
    paint_top_bar(app);
    if (k == 1) paint_bottom_line(app);
    app.form.page_painted[static_cast<std::size_t>(k)] = true;
    for (const FormField& f : page_fields(k)) draw_field_frame(app, f, true);
    paint_hints(app, k);
    app.console.move_cursor(first.row, first.first_col);
}

void draw_page_cells(App& app, int k) {
    if (!valid_page(k)) return;
    app.normal_colours();
    for (std::size_t i = 0; i < context_fields[static_cast<std::size_t>(k)]; ++i) {
        const FormField& f = form_fields[i];
        draw_field_frame(app, f, false);
        write_field_cells(app, f);
    }
    app.reverse_colours();
    for (const FormField& f : page_fields(k)) write_field_cells(app, f);
    app.normal_colours();
}

void clear_page_cells(App& app, int k) {
    for (const FormField& f : page_fields(k))
        for (int c = f.first_col; c <= f.last_col(); ++c) app.form.form_cells.clear(f.buffer_row, c);
}

}  // namespace velm::form
