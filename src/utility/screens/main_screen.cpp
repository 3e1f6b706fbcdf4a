#include "utility/screens/main_screen.hpp"

#include "console/keys.hpp"
#include "utility/jobs/backups.hpp"
#include "utility/jobs/report_text.hpp"
#include "utility/screens/screen_parts.hpp"

namespace velm::utility {

const std::array<MenuItem, 9> menu_items{{
    {'1', " <1> BUILD OR REBUILD THE KEY INDEXES ", {}, Place::rebuild},
    {'2', " <2> TURN THE INDEX FEATURE ON ", " <2> TURN THE INDEX FEATURE OFF ", Place::switch_index},
    {'3', " <3> CHECK THE CATALOG AND ITS INDEXES ", {}, Place::check},
    {'4', " <4> EXPORT TO A SPREADSHEET (CSV FILE) ", {}, Place::export_csv},
    {'5', " <5> IMPORT FROM A SPREADSHEET (CSV FILE) ", {}, Place::import_csv},
    {'6', " <6> BACK UP THE CATALOG ", {}, Place::backup},
    {'7', " <7> RESTORE A BACKUP ", {}, Place::restore},
    {'8', " <8> PRINT THE PRINTER FILE ", {}, Place::print},
    {'9', " <9> BACK TO THE CATALOG PROGRAM ", {}, Place::back_to_catalogue},
}};

namespace {

std::string_view state_text(const IndexState& s) {
    switch (s.condition) {
        case IndexCondition::no_names: return "NO FILE NAME";
        case IndexCondition::missing: return "MISSING";
        case IndexCondition::damaged: return "DAMAGED";
        case IndexCondition::sound: return {};
    }
    return {};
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
    if (!f.main_file) c.write_at(4, 4, "(NO CATALOG FILE " + f.names.catalogue_name.substr(0, f.names.catalogue_name.find_last_not_of(' ') + 1) + " YET)");

    c.write_at(6, 4, "INDEX            FILE            STATE");
    for (const IndexState& s : u.indexes) {
        const int row = 6 + s.number;
        const KeyIndex& k = key_indexes[static_cast<std::size_t>(s.number - 1)];
        c.write_at(row, 4, std::to_string(s.number) + " " + std::string(k.label));
        c.write_at(row, 21, s.file);
        c.write_at(row, 37, s.condition == IndexCondition::sound ? keys_text(s.keys) : std::string(state_text(s)));
    }
    c.write_at(10, 4, std::string("INDEX FEATURE: ") + (f.settings.index_on ? "ON" : "OFF"));

    for (std::size_t i = 0; i < menu_items.size(); ++i) write_item(u, i, i == 0);
    c.write_at(prompt_row, 30, "Select a function: ");
    if (!u.message.empty()) c.write_at(message_row, 1, u.message.substr(0, 79));
    u.message.clear();
    const std::string choose = std::string(" 1-") + menu_items.back().key + " OR ENTER - CHOOSE ";
    paint_key_line(u, {{1, choose}, {58, " F10 - BACK TO CATALOG "}});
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
        u.indexes = u.index_inspections.inspect(u.fs, u.facts);
    }
    paint(u);
    console::Console& c = u.console;
    std::size_t selected = 0;
    for (;;) {
        c.move_cursor(prompt_row, 49, true);
        const std::string k = c.next_key();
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
            if (code == static_cast<std::uint8_t>(m.key)) return m.place;
    }
}

}  // namespace velm::utility
