#include "utility/screens/main_screen.hpp"

#include "console/keys.hpp"
#include "platform/blank_padding.hpp"
#include "utility/jobs/backups.hpp"
#include "utility/jobs/catalogue_access.hpp"
#include "utility/jobs/report_text.hpp"
#include "utility/screens/screen_parts.hpp"

namespace velm::utility {

const std::array<MenuItem, 11> menu_items{{
    {'1', " <1> BUILD OR REBUILD THE KEY INDEXES ", {}, Place::rebuild},
    {'2', " <2> TURN THE INDEX FEATURE ON ", " <2> TURN THE INDEX FEATURE OFF ", Place::switch_index},
    {'3', " <3> CHECK THE CATALOG AND ITS INDEXES ", {}, Place::check},
    {'4', " <4> EXPORT TO A SPREADSHEET (CSV FILE) ", {}, Place::export_csv},
    {'5', " <5> IMPORT FROM A SPREADSHEET (CSV FILE) ", {}, Place::import_csv},
    {'6', " <6> BACK UP THE CATALOG ", {}, Place::backup},
    {'7', " <7> RESTORE A BACKUP ", {}, Place::restore},
    {'8', " <8> PRINT THE PRINTER FILE ", {}, Place::print},
    {'9', " <9> BACK TO THE CATALOG PROGRAM ", {}, Place::back_to_catalogue},
    {'0', " <0> NAME THE FIELD LABELS ", {}, Place::labels},
    {'I', " <I> INVENTORY FOR THE INSURER, PHOTOS ", {}, Place::inventory},
}};

namespace {

// Index files walked between two looks at the keyboard while keys are
// counted: a few hundred microseconds.
constexpr std::uint64_t walk_step_blocks = 256;

std::string state_text(const IndexState& s) {
    switch (s.condition) {
        case IndexCondition::no_names: return "NO FILE NAME";
        case IndexCondition::missing: return "MISSING";
        case IndexCondition::counting: return "COUNTING KEYS...";
        case IndexCondition::damaged: return "DAMAGED";
        case IndexCondition::sound: return keys_text(s.keys);
    }
    return {};
}

// The key expression of a file's header, when it is not one a rebuild
// writes or wrote (a file made by another program), shown as its printable
// characters.
std::string other_expression(const IndexState& s, const KeyIndex& k) {
    if (s.expression.empty() || s.expression == k.expression || s.expression == k.older_expression) return {};
    std::string text = "KEY: ";
    for (char ch : s.expression) text += static_cast<unsigned char>(ch) < 32 || ch == 127 ? '?' : ch;
    return text.substr(0, 24);
}

void paint_index_row(Utility& u, const IndexState& s) {
    console::Console& c = u.console;
    const int row = 6 + s.number;
    const KeyIndex& k = key_indexes[static_cast<std::size_t>(s.number - 1)];
    c.write_at(row, 4, std::to_string(s.number) + " " + std::string(k.label));
    c.write_at(row, 21, s.file);
    std::string state = state_text(s);
    state.resize(20, ' ');  // over a longer text shown before
    c.write_at(row, 37, state + other_expression(s, k));
}


void write_item(Utility& u, std::size_t i, bool selected) {
    const MenuItem& m = menu_items[i];
    if (selected) u.reverse_colours();
    else u.normal_colours();
    const bool on = u.facts.settings.index_on;
    u.console.write_at(menu_first_row + static_cast<int>(i), menu_column,
                       on && !m.text_when_on.empty() ? m.text_when_on : m.text);
    u.normal_colours();
}

void paint(Utility& u) {
    console::Console& c = u.console;
    const CatalogueFacts& f = u.facts;
    paint_title(u, "CATALOG UTILITIES");
    paint_catalogue_line(u, 3);
    if (!f.main_file) c.write_at(4, 4, "(NO CATALOG FILE " + std::string(platform::without_trailing_blanks(f.names.catalogue_name)) + " YET)");

    c.write_at(6, 4, "INDEX            FILE            STATE");
    for (const IndexState& s : u.indexes) paint_index_row(u, s);
    c.write_at(10, 4, std::string("INDEX FEATURE: ") + (f.settings.index_on ? "ON" : "OFF"));

    for (std::size_t i = 0; i < menu_items.size(); ++i) write_item(u, i, i == 0);
    c.write_at(prompt_row, 30, "Select a function: ");
    if (!u.message.empty()) c.write_at(message_row, 1, u.message.substr(0, 79));
    u.message.clear();
    const std::string choose = " 0-9, I OR ENTER - CHOOSE ";
    paint_key_line(u, {{1, choose}, {58, " F10 - BACK TO CATALOG "}});
}

// One step of the counts, between two of the changes a window beside may
// make (one under way: the next poll tries again). False once all are shown.
bool count_on(Utility& u) {
    std::optional<CatalogueRead> reading;
    if (!u.lock) {
        reading = utility::hold_for_reading(u.fs, u.facts, std::chrono::milliseconds(0));
        if (!reading) return true;
    }
    return u.index_inspections.walk_on(u.fs, walk_step_blocks, u.indexes);
}

}  // namespace

Place start(Utility& u) {
    u.console.install_function_keys();
    u.facts = read_catalogue_facts(u.fs);
    u.colours = u.facts.settings.colours;
    // A folder without the catalogue's main file holds nothing to protect
    // (and the lock file would be the only file made).
    if (u.facts.main_file) {
        u.lock = u.fs.try_lock(u.facts.names.lock);
        // Open in another window: the functions that only read work beside
        // it, the others show the in-use notice.
        if (!u.lock) {
            u.message = "THE CATALOG IS OPEN IN ANOTHER WINDOW: CHECK, EXPORT, BACKUP AND PRINT WORK.";
            return Place::main_screen;
        }
        if (finish_cut_short_restore(u.fs, u.facts) == CutShortRestore::finished)
            u.message = "A RESTORE THAT WAS CUT SHORT IS FINISHED NOW.";
    }
    return Place::main_screen;
}

Place main_screen(Utility& u) {
    {
        const auto reading = hold_for_reading(u);  // beside a window: between two of its changes
        u.facts = read_catalogue_facts(u.fs);
        u.colours = u.facts.settings.colours;
        u.indexes = u.index_inspections.glance(u.fs, u.facts);
    }
    paint(u);
    console::Console& c = u.console;
    // The keys of large files are counted while the screen waits for a key,
    // each count shown as it ends.
    bool walking = any_counting(u.indexes);
    if (walking) c.present();
    std::size_t selected = 0;
    for (;;) {
        c.move_cursor(prompt_row, 49, true);
        const std::string k = walking ? c.poll_key() : c.next_key();
        if (k.empty()) {
            walking = count_on(u);
            for (const IndexState& s : u.indexes) paint_index_row(u, s);
            continue;
        }
        if (console::is_two_char(k)) {
            const std::uint8_t scan = console::last_code(k);
            if (scan != console::scan::down && scan != console::scan::up) continue;
            write_item(u, selected, false);
            const std::size_t n = menu_items.size();
            selected = scan == console::scan::down ? (selected + 1) % n : (selected + n - 1) % n;
            write_item(u, selected, true);
            continue;
        }
        const std::uint8_t code = console::first_code(k);
        if (code == console::key::enter) return menu_items[selected].place;
        if (code == console::key::escape) return Place::back_to_catalogue;
        for (const MenuItem& m : menu_items)
            if (code == static_cast<std::uint8_t>(m.key) || (m.key >= 'A' && m.key <= 'Z' && code == m.key - 'A' + 'a'))
                return m.place;
    }
}

}  // namespace velm::utility
