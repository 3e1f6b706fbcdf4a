// Functions 6 and 7: back up the catalogue, restore a backup.
#include <algorithm>

#include "console/keys.hpp"
#include "errors/failure.hpp"
#include "utility/jobs/backups.hpp"
#include "utility/screens/function_screens.hpp"
#include "utility/jobs/report_text.hpp"
#include "utility/screens/screen_parts.hpp"

namespace velm::utility {
namespace {

constexpr int list_first_row = 9;
// choose_backup scrolls and pages by this number too, so it must match the rows free between the
// headings and the prompt on row 22.
constexpr int list_rows = 12;  // rows 9 to 20

// The progress callback keeps a reference to u, so the options must not outlive it. Without a
// time_stamp in u, the stamp stays as BackupOptions sets it.
BackupOptions options_of(Utility& u) {
    BackupOptions options;
    if (u.time_stamp) options.stamp = u.time_stamp;
    options.progress = [&u](std::string_view file, double fraction) {
        paint_bar(u, fraction);
        // The blanks after the name wipe the tail of a longer one shown before it: each file is
        // painted over the last without clearing the row.
        u.console.write_at(bar_row + 2, bar_column, "COPYING: " + std::string(file) + std::string(14, ' '));
        u.console.present();
    };
    return options;
}

std::string files_and_bytes(int files, std::uint64_t bytes) {
    return std::to_string(files) + (files == 1 ? " FILE, " : " FILES, ") + grouped(bytes) + (bytes == 1 ? " BYTE" : " BYTES");
}

}  // namespace

Place backup_screen(Utility& u) {
    paint_title(u, "BACK UP THE CATALOG");
    paint_catalogue_line(u, 4);
    write_wrapped(u, 6, 4,
                  "THE CATALOG'S FILES (ENTRIES, LEVEL PAGES, PARAMETERS, KEY INDEXES AND THE SETTINGS) ARE COPIED "
                  "INTO A NEW FOLDER OF BACKUP/, EACH COPY READ BACK AND CHECKED AGAINST ITS ORIGINAL.");
    BackupResult r;
    // Kept in a local until the function returns, so it spans the copying and the wait for a key;
    // without it no copying starts.
    const auto reading = hold_for_reading(u);
    if (!reading) return Place::main_screen;
    try {
        r = make_backup(u.fs, options_of(u));
    } catch (const Failure& f) {
        show_file_error(u, f.number, "THE BACKUP WAS NOT MADE (WHAT WAS COPIED IS REMOVED AGAIN).");
        return Place::main_screen;
    }
    // Having nothing to back up is a result, not a Failure, so it gets a message on the main
    // screen instead of the error screen.
    if (!r.made) {
        u.message = "THERE IS NO CATALOG FILE TO BACK UP.";
        return Place::main_screen;
    }
    // Clears the row where the progress callback left its last COPYING text.
    u.console.blank(bar_row + 2, bar_column, 40);
    u.console.write_at(18, 4, "THE CATALOG IS BACKED UP IN BACKUP/" + r.folder + ":");
    u.console.write_at(19, 4, files_and_bytes(r.files, r.bytes) + ", EACH COPY CHECKED.");
    wait_for_any_key(u, 23, 4);
    return Place::main_screen;
}

namespace {

void paint_list(Utility& u, const std::vector<BackupInfo>& backups, std::size_t first, std::size_t selected) {
    for (int i = 0; i < list_rows; ++i) {
        const std::size_t k = first + static_cast<std::size_t>(i);
        // Blanked before the test below, so rows past the end of a short list do not keep old
        // text.
        u.console.blank(list_first_row + i, 1, 79);
        if (k >= backups.size()) continue;
        const BackupInfo& b = backups[k];
        std::string entries = b.entries ? grouped(*b.entries) : "?";
        // Pads on the left to nine places so the counts line up at their right edge: "4,321" gets
        // four blanks. The guard keeps the unsigned subtraction from wrapping for longer counts.
        entries.insert(0, entries.size() < 9 ? 9 - entries.size() : 0, ' ');
        std::string why(reason_words(b.reason));
        why.resize(16, ' ');
        const std::string line = " " + b.when + "  " + entries + "  " + why + "  " + files_and_bytes(b.files, b.bytes) + " ";
        if (k == selected) u.reverse_colours();
        // Starting at column 3, 76 characters end at column 78, inside the 79 blanked above. The
        // colours go back to normal after each row, so the bar covers the selected one alone.
        u.console.write_at(list_first_row + i, 3, line.substr(0, 76));
        u.normal_colours();
    }
}

// The backup chosen with Enter, or nothing for Escape.
std::optional<std::size_t> choose_backup(Utility& u, const std::vector<BackupInfo>& backups) {
    std::size_t selected = 0, first = 0;
    for (;;) {
        // Moves the window as little as needed to keep the selection in view. Going up past the
        // top makes the selection the first row; going down from 11 to 12 with first = 0 gives
        // first = 1, showing entries 1 to 12.
        first = std::min(first, selected);
        if (selected >= first + list_rows) first = selected - list_rows + 1;
        paint_list(u, backups, first, selected);
        u.console.move_cursor(22, 4, false);
        const std::string k = u.console.next_key();
        if (console::is_key(k, console::key::escape)) {
            u.console.discard_key();
            return std::nullopt;
        }
        if (console::is_key(k, console::key::enter)) return selected;
        // The list must not be empty, or this would wrap round to a huge index; restore_screen
        // returns before calling when there are no backups.
        const std::size_t last = backups.size() - 1;
        // Moves stop at the ends and do not wrap: with 15 backups, page down from 5 lands on 14,
        // and page up from 5 lands on 0. Other keys leave the selection alone and the list is
        // painted again.
        if (console::is_scan(k, console::scan::down)) selected = std::min(selected + 1, last);
        else if (console::is_scan(k, console::scan::up)) selected = selected > 0 ? selected - 1 : 0;
        else if (console::is_scan(k, console::scan::pgdn)) selected = std::min(selected + list_rows, last);
        else if (console::is_scan(k, console::scan::pgup)) selected = selected > list_rows ? selected - list_rows : 0;
    }
}

}  // namespace

Place restore_screen(Utility& u) {
    if (!hold_catalogue(u)) return Place::main_screen;
    paint_title(u, "RESTORE A BACKUP");
    paint_catalogue_line(u, 4);
    const std::vector<BackupInfo> backups = list_backups(u.fs, u.facts);
    if (backups.empty()) {
        u.message = "THERE IS NO BACKUP OF " + u.facts.names.base_name + " IN BACKUP/ YET (FUNCTION 6 MAKES ONE).";
        return Place::main_screen;
    }
    u.console.write_at(6, 4, "BACKUPS OF " + u.facts.names.base_name + " IN BACKUP/, THE NEWEST FIRST:");
    u.console.write_at(8, 4, "MADE                   ENTRIES  WHY               SIZE");
    paint_key_line(u, {{1, " UP/DOWN - CHOOSE "}, {20, " ENTER - RESTORE "}, {38, " ESC - BACK TO THE MENU "}});
    const std::optional<std::size_t> chosen = choose_backup(u, backups);
    if (!chosen) return Place::main_screen;
    // A reference into the local list, which is not changed afterwards, so the folder name is
    // still good for the messages after the restore.
    const BackupInfo& b = backups[*chosen];
    // The last point at which the user can turn back; up to here the function has only listed and
    // asked.
    if (!ask_yes_no(u, 22, 4, "RESTORE " + u.facts.names.base_name + " AS IT WAS ON " + b.when + "? (Y/N) "))
        return Place::main_screen;

    paint_title(u, "RESTORE A BACKUP");
    paint_catalogue_line(u, 4);
    u.console.write_at(6, 4, "THE FILES AS THEY ARE NOW ARE BACKED UP FIRST, THEN BACKUP/" + b.folder + " IS PUT BACK.");
    RestoreResult r;
    // What is remembered about the index files describes those about to be replaced. Forgetting
    // comes before the attempt, so it also holds on the early returns below.
    u.index_inspections.forget();
    try {
        r = restore_backup(u.fs, b.folder, options_of(u));
    } catch (const Failure& f) {
        show_file_error(u, f.number, "THE RESTORE DID NOT GO THROUGH: THE CATALOG'S FILES ARE AS THEY WERE.");
        return Place::main_screen;
    }
    u.console.blank(bar_row + 2, bar_column, 40);
    // The chosen folder can be gone by the time it is needed, as the list was read before the user
    // chose.
    if (!r.restored) {
        u.message = "THAT BACKUP IS GONE: NOTHING WAS RESTORED.";
        return Place::main_screen;
    }
    // The removed count is shown when it is not zero: 9 copied and 2 removed reads "9 FILES PUT
    // BACK, 2 REMOVED."
    u.console.write_at(18, 4, "RESTORED FROM BACKUP/" + b.folder + ": " + std::to_string(r.copied) + " FILES PUT BACK" +
                                  (r.removed ? ", " + std::to_string(r.removed) + " REMOVED." : "."));
    // The restore made its own backup of the replaced files; its folder is named here because
    // choosing it in this same function brings them back.
    u.console.write_at(19, 4, "THE FILES AS THEY WERE ARE IN BACKUP/" + r.undo.folder + ":");
    u.console.write_at(20, 4, "RESTORE THAT ONE TO UNDO THIS.");
    wait_for_any_key(u, 23, 4);
    return Place::main_screen;
}

}  // namespace velm::utility
