#include "form/field_editor.hpp"

#include <algorithm>
#include <optional>

#include "console/keys.hpp"

namespace velm::form {

using app::App;
namespace key = console::key;

namespace {

void beep(App& app) { app.console.beep(); }

std::string one_char(std::uint8_t ch) { return std::string(1, static_cast<char>(ch)); }

// A character read back from the field stands for itself in the cell, except
// the fill, which stands for a blank.
std::uint8_t stored_from_screen(std::uint8_t shown) { return shown == fill_char ? ' ' : shown; }

void go_to_field(App& app, const FormField& f) {
    app.form.cursor_row = f.row;
    app.form.cursor_col = f.first_col;
}

// The last cell of the field as the screen shows it: scanning the row from
// column 1, the first opening bracket marks the first cell, the first closing
// bracket ends the field.
struct ShownField {
    int first = 1;
    int last = 0;
};

std::optional<ShownField> shown_field(const console::Console& con, int row) {
    ShownField shown;
    bool opened = false;
    for (int c = 1; c <= console::screen_columns; ++c) {
        const std::uint8_t ch = con.char_at(row, c);
        if (ch == open_bracket && !opened) {
            shown.first = c + 1;
            opened = true;
        }
        if (ch == close_bracket) {
            shown.last = c - 1;
            return shown;
        }
    }
    return std::nullopt;
}

// The field's cells for Del and Ins, as the screen shows them; nothing when
// the cursor is on the closing column. Where the row's brackets do not enclose
// the cursor (a label holding a bracket character, or one typed into the field
// before the cursor) the field table gives the cells, so the edit never
// reaches outside the field.
std::optional<ShownField> editable_field(App& app, const FormField& f) {
    const int col = app.form.cursor_col;
    auto shown = shown_field(app.console, f.row);
    if (!shown || col < shown->first || col > shown->last + 1) shown = ShownField{f.first_col, f.last_col()};
    if (col > shown->last) return std::nullopt;
    return shown;
}

bool hands_back(std::string_view k) {
    if (k.size() != 1) return false;
    const std::uint8_t c = console::first_code(k);
    return c == key::escape || c == key::f5 || c == key::f6 || c == key::f7 || c == key::f8;
}

// Function keys, cursor keys (their first code is 0), Escape, Enter,
// Backspace, Tab and every other control character end an insertion; a
// control character is never inserted.
bool ends_insertion(std::string_view k) {
    const std::uint8_t c = console::first_code(k);
    return c > 168 || console::is_control_character(c);
}

// A control character that ends an insertion without being one of the
// editor's keys is refused with a beep.
bool refused_at_insertion(std::string_view k) {
    if (k.size() != 1) return false;
    const std::uint8_t c = console::first_code(k);
    return console::is_control_character(c) && c != key::escape && c != key::enter && c != key::backspace &&
           c != key::tab;
}

}  // namespace

const FormField& cursor_field(App& app) {
    app::FormState& form = app.form;
    if (form.form_page < 1 || form.form_page > form_page_total) form.form_page = 1;
    const FormField* f = field_on_row(form.form_page, form.cursor_row);
    if (!f) {
        f = &page_fields(form.form_page).front();
        go_to_field(app, *f);
    }
    form.cursor_col = std::clamp(form.cursor_col, f->first_col, f->closing_col());
    return *f;
}

void next_field(App& app) {
    const FormField& f = cursor_field(app);
    const auto fields = page_fields(app.form.form_page);
    const auto at = static_cast<std::size_t>(&f - fields.data());
    go_to_field(app, fields[(at + 1) % fields.size()]);
}

void previous_field(App& app) {
    const FormField& f = cursor_field(app);
    const auto fields = page_fields(app.form.form_page);
    const auto at = static_cast<std::size_t>(&f - fields.data());
    go_to_field(app, fields[(at + fields.size() - 1) % fields.size()]);
}

void move_left(App& app) {
    const FormField& f = cursor_field(app);
    int& col = app.form.cursor_col;
    col -= 1;
    if (col == f.left_limit()) {
        beep(app);
        col += 1;
    }
}

namespace {

// Columns right, then back onto the last cell with a beep for every column at
// or beyond the closing bracket.
void step_right(App& app, int columns) {
    const FormField& f = cursor_field(app);
    int& col = app.form.cursor_col;
    col += columns;
    while (col >= f.closing_col()) {
        beep(app);
        col -= 1;
    }
}

}  // namespace

void move_right(App& app) { step_right(app, 1); }

void tab_right(App& app) { step_right(app, 4 + 1); }

void type_character(App& app, std::uint8_t ch) {
    const FormField& f = cursor_field(app);
    int& col = app.form.cursor_col;
    if (col >= f.closing_col()) {
        beep(app);
        return;
    }
    app.normal_colours();
    app.console.write_at(f.row, col, one_char(ch));
    app.form.form_cells.set(f.buffer_row, col, ch);
    col += 1;
}

void delete_character(App& app) {
    const FormField& f = cursor_field(app);
    const auto shown = editable_field(app, f);
    if (!shown) return;
    console::Console& con = app.console;
    const int row = f.row;
    for (int c = app.form.cursor_col; c < shown->last; ++c) {
        const std::uint8_t ch = con.char_at(row, c + 1);
        con.write_at(row, c, one_char(ch));
        app.form.form_cells.set(f.buffer_row, c, stored_from_screen(ch));
    }
    con.write_at(row, shown->last, one_char(fill_char));
    app.form.form_cells.set(f.buffer_row, shown->last, ' ');
}

std::string insert_characters(App& app) {
    const FormField& f = cursor_field(app);
    const auto shown = editable_field(app, f);
    if (!shown) return {};
    console::Console& con = app.console;
    const int row = f.row;
    int& col = app.form.cursor_col;

    app.reverse_colours();
    con.write_at(1, 1, " INS ");
    // The inserted characters are typed ones: normal colours, as in overtype.
    app.normal_colours();
    std::string ending;
    for (;;) {
        con.move_cursor(row, col);
        std::string k = con.next_key();
        if (ends_insertion(k)) {
            if (refused_at_insertion(k)) con.beep();
            ending = std::move(k);
            break;
        }
        const int from = col;
        con.write_at(row, col, k.substr(0, 1));
        col += 1;
        // The field's text from the insertion point, one column further right;
        // the last cell's character falls off.
        con.write_at(row, col, app.form.form_cells.text(f.buffer_row, from, shown->last - 1));
        for (int c = from; c <= shown->last; ++c)
            app.form.form_cells.set(f.buffer_row, c, stored_from_screen(con.char_at(row, c)));
        if (col == shown->last + 1) break;  // the field is full: ends with no key
    }
    con.write_at(1, 1, std::string(6, static_cast<char>(bar_char)));
    return hands_back(ending) ? ending : std::string{};
}

void next_page(App& app) {
    const int to = app.form.form_page + 1;
    if (to > form_page_total) return;
    app.form.form_page = to;
    paint_page(app, to);
    draw_page_cells(app, to);
}

void previous_page(App& app) {
    const int to = app.form.form_page - 1;
    if (to < 1) return;
    go_to_field(app, page_fields(to).front());
    app.form.form_page = to;
    if (to == 1) {
        if (app.single_page_mode) paint_page(app, 1);
        else show_form_page(app, 1);
        // On the print/search screen this removes the prompt beside VALUE.
        app.normal_colours();
        app.console.blank(14, 48, 30);
        app.console.blank(15, 48, 30);
        if (app.single_page_mode) draw_page_cells(app, 1);
        return;
    }
    if (app.single_page_mode) {
        paint_page(app, to);
        draw_page_cells(app, to);
    } else {
        show_form_page(app, to);
    }
}

}  // namespace velm::form
