/*
 * Asks for an entry number on a cleared page and hands a number that fits to the form. Keys
 * collect in a small line editor until Enter ends it or Escape leaves for the catalogue. The
 * finished text becomes a number and is checked against the entry count; a number out of range
 * starts the whole page again. Only an accepted number changes current_entry and form_mode.
 */
#include "form/edit_selection.hpp"

#include <array>
#include <string>

#include "app/text_number.hpp"
#include "console/keys.hpp"
#include "console/pictures.hpp"

namespace velm::form {

using app::App;
using app::Place;

namespace {

constexpr int answer_row = 6;
constexpr int answer_col = 29;

// The typed text with its history: the text as it was at each length, so
// that Backspace goes back to the text of the length before.
class TypedNumber {
public:
    const std::string& text() const { return history_[static_cast<std::size_t>(length_)]; }
    bool full() const { return length_ == most_typed_keys; }
    // Call only while full() is false, or the write lands past the array. A slot left by back() is
    // overwritten: 1, 2, 3, Backspace, 4 turns "123" into "124".
    void append(char c) {
        std::string next = text() + c;
        history_[static_cast<std::size_t>(++length_)] = std::move(next);
    }
    // With nothing typed there is nothing to go back to.
    void back() {
        if (length_ > 0) --length_;
    }

private:
    std::array<std::string, most_typed_keys + 1> history_{};
    int length_ = 0;
};

// Reads the number key by key; nothing when the user leaves with Escape.
std::optional<std::string> read_number(App& app) {
    console::Console& c = app.console;
    TypedNumber typed;
    for (;;) {
        const std::string k = c.next_key();
        if (console::is_key(k, console::key::enter)) return typed.text();
        if (console::is_key(k, console::key::escape)) return std::nullopt;
        if (console::is_key(k, console::key::backspace) || console::is_scan(k, console::scan::left)) {
            typed.back();
            c.blank(answer_row, answer_col, 7);
            c.write_at(answer_row, answer_col, typed.text());
            continue;
        }
        if (console::is_two_char(k)) continue;
        // Enter, Escape and Backspace are handled above, so they still work when the text is full;
        // the 23rd character only beeps.
        if (typed.full() || console::is_control_character(console::first_code(k))) {
            c.beep();
            continue;
        }
        typed.append(k.front());
        c.write_text(console::format_picture("#", app::numeric_value(k)));
    }
}

void greater_than_count(App& app) {
    console::Console& c = app.console;
    c.move_cursor(8, 1);
    c.write_text("This number enter is greater than the", true);
    c.end_line();
    c.write_text(console::format_picture("number of entries so far (#####).", static_cast<double>(app.catalogue.entry_count)), true);
    c.end_line();
    c.write_text("Push any key to start over... ");
    (void)c.wait_key();
}

}  // namespace

Place edit_selection(App& app) {
    console::Console& c = app.console;
    for (;;) {
        c.clear_page();
        app.form.clear_painted();
        app.form.form_title = " EDIT / CHANGE SCREEN ";
        app.reverse_colours();
        c.write_at(25, 63, " F10 - MAIN MENU ");
        app.normal_colours();
        c.write_at(answer_row, 1, "ENTER ENTRY NUMBER TO EDIT: ");

        const std::optional<std::string> typed = read_number(app);
        if (!typed) return Place::catalogue_reload;
        const double value = app::numeric_value(*typed);
        c.write_at(answer_row, answer_col, console::format_picture("#####", value));
        // Checked before the conversion below, so that whole_entry_number sees only values from 1
        // to the count. With 120 entries, 121 brings the message, while 0 redraws the page without
        // one.
        if (value > static_cast<double>(app.catalogue.entry_count)) {
            greater_than_count(app);
            continue;
        }
        if (value < 1) continue;
        app.catalogue.current_entry = app::whole_entry_number(value);
        // This mode makes save_entry return to this screen after the save, ready for another
        // number.
        app.form.form_mode = app::FormMode::edit_entry;
        return Place::edit_form;
    }
}

}  // namespace velm::form
