// Function 0: the field labels.
#include <string>

#include "errors/failure.hpp"
#include "platform/blank_padding.hpp"
#include "utility/jobs/field_labels.hpp"
#include "utility/screens/function_screens.hpp"
#include "utility/screens/screen_parts.hpp"

namespace velm::utility {
namespace {

constexpr int list_row = 8;  // the heading; the labels below it
// Label n stands on row list_row + n, so the eleven labels fill rows 9 to 19. The question goes on
// row 21, a new label is typed on row 22 and the result is said on row 24.
constexpr int ask_row = 21;
constexpr int said_row = 24;

void paint_labels(Utility& u) {
    paint_title(u, "NAME THE FIELD LABELS");
    paint_catalogue_line(u, 3);
    write_wrapped(u, 5, 4,
                  "THE CATALOG'S OWN NAMES OF ELEVEN FIELDS, SHOWN ON THE FORM, IN THE REPORTS AND AS THE "
                  "SPREADSHEET'S HEADINGS. EACH HAS ROOM FOR SO MANY CHARACTERS.");
    u.console.write_at(list_row, 4, "LABEL  FIELD         ROOM   LABEL NOW");
    for (const FieldLabel& l : field_labels(u.facts)) {
        // Numbers are padded to three places, so 9 and 10 line up and the field's name starts
        // seven characters in. The line is then brought to 20 characters, which leaves 13 for that
        // name.
        std::string line = (l.number < 10 ? "  " : " ") + std::to_string(l.number) + "    " + l.field;
        line.resize(20, ' ');
        line += (l.width < 10 ? "  " : " ") + std::to_string(l.width) + "    " + l.text;
        u.console.write_at(list_row + l.number, 4, line);
    }
    paint_key_line(u, {{1, " ESC - BACK TO THE MENU "}});
}

// Called for a real refusal only; a reason without its own case gets the wording about the room.
std::string_view refusal_words(LabelRefusal why) {
    switch (why) {
        case LabelRefusal::control_character: return "A CONTROL CHARACTER CANNOT BE PART OF A LABEL.";
        case LabelRefusal::first_character: return "LABEL 11 CANNOT BEGIN WITH THAT CHARACTER: IT WOULD READ AS ITS DEFAULT.";
        default: return "THAT TEXT DOES NOT FIT THE LABEL.";
    }
}

// The label chosen by its number; nothing for Escape or Enter alone.
std::optional<int> choose_label(Utility& u) {
    // Asks again, with a beep, until the number is in range or nothing is typed.
    for (;;) {
        u.console.blank(ask_row, 1, 79);
        u.console.write_at(ask_row, 4, "LABEL TO RENAME (1-11, ENTER TO END): ");
        const std::optional<std::string> typed = u.console.read_line(2);
        const std::string_view word = typed ? platform::without_outer_blanks(*typed) : std::string_view();
        if (word.empty()) return std::nullopt;
        int number = 0;
        // A character that is not a digit makes the number negative for good: "5x" ends at -1000
        // and "x5" at -9995, both refused by the range test.
        for (char c : word) number = c >= '0' && c <= '9' ? number * 10 + (c - '0') : -1000;
        if (number >= first_label && number <= last_label) return number;
        u.console.beep();
    }
}

}  // namespace

Place labels_screen(Utility& u) {
    if (!hold_catalogue(u)) return Place::main_screen;
    std::string said;  // what became of the last label typed
    for (;;) {
        // Read again on each round, so the list shows the label just stored and the next change
        // starts from the current facts.
        u.facts = read_catalogue_facts(u.fs);
        paint_labels(u);
        u.console.write_at(said_row, 1, said);
        const std::optional<int> number = choose_label(u);
        if (!number) return Place::main_screen;
        // Relies on field_labels giving the labels in number order from 1; choose_label has
        // already kept the number in range.
        const FieldLabel l = field_labels(u.facts)[static_cast<std::size_t>(*number - 1)];
        u.console.blank(ask_row, 1, 79);
        u.console.write_at(ask_row, 4, "LABEL " + std::to_string(*number) + " (" + l.field + "), AT MOST " +
                                           std::to_string(l.width) + " CHARACTERS; ENTER ALONE FOR " + l.field + ":");
        u.console.move_cursor(ask_row + 1, 4, true);
        const std::optional<std::string> typed = u.console.read_line(static_cast<int>(l.width));
        // Cleared before Escape is looked at, so leaving the typing does not show the previous
        // label's message again.
        said.clear();
        if (!typed) continue;
        // A refused text is not stored: the reason goes to the bottom row and the list comes back.
        if (const LabelRefusal why = label_refusal(*number, *typed); why != LabelRefusal::none) {
            said = refusal_words(why);
            u.console.beep();
            continue;
        }
        store_label(u.fs, u.facts, *number, *typed);
        // Quotes what stored_label makes of the typing, not the typing itself, since Enter alone
        // stands for the default.
        said = "LABEL " + std::to_string(*number) + " IS NOW \"" + stored_label(*number, *typed) + "\".";
    }
}

}  // namespace velm::utility
