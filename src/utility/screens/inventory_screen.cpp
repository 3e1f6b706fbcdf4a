// Function 0: the inventory for the insurer, and the photos of the entries.
#include <algorithm>
#include <cstdlib>

#include "console/keys.hpp"
#include "errors/failure.hpp"
#include "platform/blank_padding.hpp"
#include "platform/paper.hpp"
#include "storage/photo_files.hpp"
#include "utility/jobs/export_csv.hpp"
#include "utility/jobs/import_csv.hpp"
#include "utility/jobs/inventory_writers.hpp"
#include "utility/jobs/photos.hpp"
#include "utility/jobs/printer_file.hpp"
#include "utility/jobs/report_text.hpp"
#include "utility/screens/function_screens.hpp"
#include "utility/screens/screen_parts.hpp"

namespace velm::utility {
namespace {

// Messages wrap at this width. Starting in column 4, a full line of 76 characters ends in column
// 79.
constexpr int text_width = 76;
constexpr int result_row = 18;

// The menu lines that paint draws from choice_row down. A line added here also needs its own
// branch in inventory_screen, which tests the key codes itself, and has to stay above the prompt
// five rows below the first line.
struct Choice {
    char key;
    std::string_view text;
};
constexpr Choice choices[] = {
    {'1', " <1> WRITE THE INVENTORY (A PDF OR HTML FILE) "},
    {'2', " <2> ADD A PHOTO TO AN ENTRY "},
    {'3', " <3> TAKE A PHOTO OUT OF AN ENTRY "},
};
constexpr int choice_row = 12;

// The singular goes with exactly 1, so zero takes the plural, as in PHOTOS or ENTRIES.
std::string count_of(std::uint64_t n, std::string_view one, std::string_view many) {
    return grouped(n) + " " + std::string(n == 1 ? one : many);
}

// The inventory a catalogue's screen offers: NAME.PDF in the working folder.
std::string offered_inventory_name(const Utility& u) {
    // The name offered for the spreadsheet is reused with its last three characters exchanged, so
    // MYCAT.CSV becomes MYCAT.PDF. This holds as long as offered_csv_name ends in a three-letter
    // extension.
    std::string name = offered_csv_name(u);
    return name.substr(0, name.size() - 3) + "PDF";
}

// The common head of this menu and its three functions. It comes before their own text, and each
// of them writes from row 6 down.
void start(Utility& u, std::string_view title) {
    paint_title(u, title);
    paint_catalogue_line(u, 4);
    paint_key_line(u, {{1, " ESC - BACK TO THE MENU "}});
}

// A typed entry number, or nothing (Escape, or not a number).
std::optional<storage::RecordNumber> ask_entry(Utility& u, int row) {
    // The prompt is 14 characters long from column 4, which puts the cursor in column 18. At most
    // nine digits can be typed, so the number stays at or below 999,999,999 and atoll cannot
    // overflow. A sign, a letter or an inner blank gives nothing, and so does 0, since entries
    // count from 1. The callers take nothing as a wish to leave and go back without a message.
    u.console.write_at(row, 4, "ENTRY NUMBER: ");
    u.console.move_cursor(row, 18, true);
    const std::optional<std::string> typed = u.console.read_line(9);
    if (!typed) return std::nullopt;
    const std::string digits(platform::without_outer_blanks(*typed));
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const long long n = std::atoll(digits.c_str());
    if (n < 1) return std::nullopt;
    return static_cast<storage::RecordNumber>(n);
}

// Gives each photo as its number and file name, such as "1 CAT-12.JPG, 2 CAT-12-2.JPG". The number
// shown is the one take_out_photo asks for, so the two have to stay the same field.
std::string photo_list(const std::vector<storage::PhotoFile>& photos) {
    std::string list;
    for (const storage::PhotoFile& p : photos) list += (list.empty() ? "" : ", ") + std::to_string(p.photo.number) + " " + p.name;
    return list.empty() ? std::string("NONE") : list;
}

// Turns an outcome other than done into its message on result_row; done leaves the screen alone,
// because the callers word their own success. The switch has no default, so an outcome added to
// PhotoOutcome needs a case here or its text stays empty.
void show_photo_refusal(Utility& u, const PhotoResult& r, storage::RecordNumber entry) {
    const std::string e = "ENTRY " + grouped(static_cast<std::uint64_t>(entry));
    std::string text;
    switch (r.outcome) {
        case PhotoOutcome::done: return;
        case PhotoOutcome::no_catalogue: text = "THERE IS NO CATALOG FILE."; break;
        case PhotoOutcome::no_entry: text = e + " IS FREE: IT TAKES NO PHOTO."; break;
        case PhotoOutcome::not_a_photo: text = "THAT FILE IS NEITHER A JPEG NOR A PNG PHOTO: NOTHING WAS COPIED."; break;
        case PhotoOutcome::no_photo: text = e + " HAS NO SUCH PHOTO."; break;
        case PhotoOutcome::which_photo: text = e + " HAS SEVERAL PHOTOS."; break;
    }
    write_wrapped(u, result_row, 4, text, text_width);
}

// Asks for the name, the types, the paper and the replacement first, then takes the hold for
// reading and writes. Leaving at one of those questions therefore needs no undoing: no file has
// been touched yet.
void write_inventory_file(Utility& u) {
    start(u, "WRITE THE INVENTORY");
    write_wrapped(u, 6, 4,
                  "A COVER WITH THE TOTALS, A SUMMARY BY TYPE WITH A CHART, THEN EVERY SAVED ITEM IN TYPE AND "
                  "DESCRIPTION ORDER WITH ITS FIELDS AND PHOTOS. A NAME ENDING IN .HTML GIVES A WEB PAGE.",
                  text_width);
    const std::string offered = offered_inventory_name(u);
    const std::optional<std::string> file = ask_file_name(u, 9, 4, "FILE NAME (ENTER FOR " + shown(offered) + "):", offered);
    if (!file) return;
    // Refused before the remaining questions are asked. An ending that inventory_format does not
    // know stops here too, which is why the unknown_format case further down has no text of its
    // own.
    if (names_catalogue_file(*file) || !inventory_format(*file)) {
        write_wrapped(u, 12, 4, "NAME A .PDF OR .HTML FILE (NOT A FILE OF A CATALOG): NOTHING IS WRITTEN.", text_width);
        wait_for_any_key(u, 23, 4);
        return;
    }
    u.console.write_at(11, 4, "ONLY THE TYPES STARTING WITH (ENTER FOR ALL):");
    u.console.move_cursor(12, 4, true);
    const std::optional<std::string> type = u.console.read_line(40);
    // Escape leaves, while Enter alone gives an empty prefix, which stands for all types.
    if (!type) return;
    const platform::Paper locale = platform::locale_paper();
    // The question offers the one paper that is not the locale's: with A4 as the locale's, Y gives
    // letter and N keeps A4.
    const platform::Paper other = locale == platform::Paper::a4 ? platform::Paper::letter : platform::Paper::a4;
    const std::string paper_name = upper(platform::paper_name(locale)), other_name = upper(platform::paper_name(other));
    const bool change = ask_yes_no(u, 13, 4, "PAPER: " + paper_name + ". " + other_name + " INSTEAD? (Y/N) ");
    // The existence test comes first, so a new name is written without this question.
    if (host_file_exists(u.fs, *file) && !ask_yes_no(u, 15, 4, "THE FILE EXISTS. REPLACE IT? (Y/N) ")) return;

    const auto reading = hold_for_reading(u);  // beside a window: between two of its changes
    if (!reading) {
        write_wrapped(u, result_row, 4, u.message, text_width);
        // The reason is shown here, so it is cleared; left in place, the main screen would paint
        // it a second time on its message row.
        u.message.clear();
        wait_for_any_key(u, 23, 4);
        return;
    }
    paint_key_line(u, {{1, " ESC - STOP            "}});
    InventoryOptions options;
    options.type_prefix = platform::without_trailing_blanks(*type);
    options.paper = change ? other : locale;
    // The bar also watches for Esc. A stop comes back as the outcome stopped, whereas a file error
    // arrives as a Failure and is caught below.
    options.progress = stoppable_bar(u);
    InventoryResult r;
    try {
        r = write_inventory(u.fs, *file, options);
    } catch (const Failure& f) {
        show_file_error(u, f.number, "THE INVENTORY WAS NOT WRITTEN: THE FILE IS AS IT WAS.");
        return;
    }
    paint_key_line(u, {{1, std::string(22, ' ')}});
    const InventoryTotals& t = r.totals;
    std::string text;
    switch (r.outcome) {
        case InventoryOutcome::no_catalogue: text = "THERE IS NO CATALOG FILE."; break;
        case InventoryOutcome::stopped: text = "THE INVENTORY WAS STOPPED: THE FILE IS AS IT WAS."; break;
        case InventoryOutcome::refused: text = "THAT IS A FILE OF A CATALOG OR A BACKUP: NOTHING WAS WRITTEN."; break;
        case InventoryOutcome::unknown_format: break;  // refused above
        case InventoryOutcome::done:
            // Appended piece by piece: GCC 12 takes "text" + a returned string for an overlapping copy.
            text = "THE INVENTORY IS IN ";
            text += shown(*file);
            text += ": " + count_of(t.items, "ITEM", "ITEMS") + ", " + count_of(r.photos, "PHOTO", "PHOTOS");
            if (r.pages) text += ", " + count_of(r.pages, "PAGE", "PAGES");
            text += ", TOTAL " + upper(shown(t.value_label)) + " " + money_text(t.value) + ".";
            if (t.not_numbers) text += " " + count_of(t.not_numbers, "SUM OF MONEY IS", "SUMS OF MONEY ARE") + " NOT A NUMBER (COUNTED AS 0).";
            // Names just the first unreadable photo. With three of them the text gives the count,
            // that one name and then dots, which keeps the message short.
            if (!r.photo_problems.empty())
                text += " " + count_of(r.photo_problems.size(), "PHOTO", "PHOTOS") + " COULD NOT BE READ: " +
                        upper(shown(r.photo_problems.front())) + (r.photo_problems.size() > 1 ? " ..." : "");
            break;
    }
    // The text is cut to 304 characters, four full lines, to leave room above the key prompt on
    // row 23. The rows used place what follows: a text of two rows fills 16 and 17, the printer
    // question goes on row 19 and its answer on row 20.
    const int rows = write_wrapped(u, result_row - 2, 4, text.substr(0, text_width * 4), text_width);
    // Only a finished PDF is offered to the printer; an HTML file, a stop or a refusal goes
    // straight to the key prompt. An empty command means there is no lp to send it with, so
    // nothing is asked.
    if (r.outcome == InventoryOutcome::done && inventory_format(*file) == InventoryFormat::pdf) {
        const std::string command = find_print_command();
        if (!command.empty() && ask_yes_no(u, result_row - 1 + rows, 4, "SEND IT TO THE DEFAULT PRINTER WITH lp? (Y/N) ")) {
            const CommandPrint printed = print_with_command(command, "Inventory of " + u.facts.names.base_name, u.fs.full_path(*file));
            u.console.write_at(result_row + rows, 4, printed.sent ? "SENT TO THE DEFAULT PRINTER." : "lp DID NOT TAKE IT.");
        }
    }
    wait_for_any_key(u, 23, 4);
}

void add_photo(Utility& u) {
    // A restore makes the photos those of its backup: only the holder of the
    // catalogue lock adds or takes out one.
    if (!hold_catalogue(u)) return;
    start(u, "ADD A PHOTO TO AN ENTRY");
    write_wrapped(u, 6, 4,
                  "THE PHOTO (A JPEG OR PNG FILE) IS COPIED INTO THE FOLDER PHOTOS AS THE ENTRY'S NEXT PHOTO: "
                  "NAME-ENTRY.JPG, THEN NAME-ENTRY-2.JPG AND SO ON.",
                  text_width);
    const std::optional<storage::RecordNumber> entry = ask_entry(u, 9);
    if (!entry) return;
    // No name is offered here, so Enter alone comes back empty and is treated like Escape.
    const std::optional<std::string> file = ask_file_name(u, 11, 4, "THE PHOTO'S FILE NAME:", {});
    if (!file || file->empty()) return;
    PhotoResult r;
    try {
        r = attach_photo(u.fs, *entry, *file);
    } catch (const Failure& f) {
        show_file_error(u, f.number, "THE PHOTO WAS NOT COPIED.");
        return;
    }
    // Two kinds of failure are kept apart: a refusal comes back as an outcome with its own
    // wording, a file error as a Failure handled above.
    if (r.outcome != PhotoOutcome::done) {
        show_photo_refusal(u, r, *entry);
    } else {
        write_wrapped(u, result_row, 4,
                      shown(r.photo.path()) + " IS PHOTO " + std::to_string(r.photo.photo.number) + " OF ENTRY " +
                          grouped(static_cast<std::uint64_t>(*entry)) + " (" + count_of(r.bytes, "BYTE", "BYTES") + ").",
                      text_width);
    }
    wait_for_any_key(u, 23, 4);
}

// Lists the entry's photos, settles on one, asks for a Y and then calls detach_photo. Like
// add_photo it needs the catalogue lock, taken before anything is painted.
void take_out_photo(Utility& u) {
    if (!hold_catalogue(u)) return;
    start(u, "TAKE A PHOTO OUT OF AN ENTRY");
    const std::optional<storage::RecordNumber> entry = ask_entry(u, 6);
    if (!entry) return;
    const std::vector<storage::PhotoFile> photos = entry_photos(u.fs, *entry);
    write_wrapped(u, 8, 4, "ITS PHOTOS: " + photo_list(photos), text_width);
    if (photos.empty()) {
        wait_for_any_key(u, 23, 4);
        return;
    }
    // Stays empty when the entry has a single photo; the search below then accepts that one
    // without asking for a number.
    std::optional<int> number;
    if (photos.size() > 1) {
        u.console.write_at(11, 4, "WHICH PHOTO (ITS NUMBER): ");
        u.console.move_cursor(11, 30, true);
        const std::optional<std::string> typed = u.console.read_line(4);
        if (!typed) return;
        // Text that does not begin with a number gives 0 here and leaves, just as a typed 0 does.
        const int n = std::atoi(typed->c_str());
        if (n < 1) return;
        number = n;
    }
    // Compares the photo's own number, not its place in the list: with photos 1 and 3, typing 3
    // finds the second in the list and typing 2 finds none.
    const auto chosen = std::find_if(photos.begin(), photos.end(),
                                     [&](const storage::PhotoFile& p) { return !number || p.photo.number == *number; });
    if (chosen == photos.end()) {
        write_wrapped(u, result_row, 4, "ENTRY " + grouped(static_cast<std::uint64_t>(*entry)) + " HAS NO SUCH PHOTO.", text_width);
        wait_for_any_key(u, 23, 4);
        return;
    }
    // The iterator points into photos, so that list must stay unchanged until detach_photo has
    // been given the number.
    if (!ask_yes_no(u, 13, 4, "TAKE " + shown(chosen->path()) + " OUT? (Y/N) ")) return;
    PhotoResult r;
    try {
        r = detach_photo(u.fs, *entry, chosen->photo.number);
    } catch (const Failure& f) {
        show_file_error(u, f.number, "THE PHOTO WAS NOT TAKEN OUT.");
        return;
    }
    if (r.outcome != PhotoOutcome::done) show_photo_refusal(u, r, *entry);
    else write_wrapped(u, result_row, 4, shown(r.photo.path()) + " IS TAKEN OUT. ITS PHOTOS NOW: " + photo_list(r.photos), text_width);
    wait_for_any_key(u, 23, 4);
}

void paint(Utility& u) {
    start(u, "INVENTORY FOR THE INSURER");
    write_wrapped(u, 6, 4,
                  "THE INVENTORY LISTS EVERY SAVED ITEM WITH ITS FIELDS, PHOTOS AND VALUE, AND THE TOTALS, AS A PDF "
                  "OR HTML FILE TO GIVE TO AN INSURER. THE PHOTOS ARE FILES IN THE FOLDER PHOTOS BESIDE THE CATALOG.",
                  text_width);
    std::vector<storage::PhotoFile> photos;
    // A photo folder that cannot be listed does not keep the menu from showing: the list stays
    // empty and the line below counts no photos.
    try {
        photos = storage::list_photos(u.fs, u.facts.names);
    } catch (const Failure&) {
    }
    std::uint64_t entries = 0;
    // Counts an entry wherever the entry number differs from the photo before, so entries 5, 5, 9
    // give 2. This needs list_photos to keep the photos of one entry together. The test for the
    // first photo comes first and keeps photos[i - 1] inside the list.
    for (std::size_t i = 0; i < photos.size(); ++i) entries += i == 0 || photos[i].photo.entry != photos[i - 1].photo.entry;
    u.console.write_at(9, 4, "PHOTOS: " + count_of(photos.size(), "PHOTO", "PHOTOS") + " OF " +
                                 count_of(entries, "ENTRY", "ENTRIES") + " IN " + storage::photo_folder(u.facts.names));
    for (std::size_t i = 0; i < std::size(choices); ++i) u.console.write_at(choice_row + static_cast<int>(i), 21, choices[i].text);
    // The prompt is 19 characters long, which is why inventory_screen puts the cursor in column
    // 49.
    u.console.write_at(choice_row + 5, 30, "Select a function: ");
}

}  // namespace

// Runs until Escape. Each of the three functions returns here however it ends, and the loop paints
// again, so the photo counts are read afresh after a photo is added or taken out.
Place inventory_screen(Utility& u) {
    for (;;) {
        paint(u);
        u.console.move_cursor(choice_row + 5, 49, true);
        const std::string k = u.console.next_key();
        const std::uint8_t code = console::first_code(k);
        if (console::is_key(k, console::key::escape)) {
            u.console.discard_key();
            return Place::main_screen;
        }
        // Arrow and other extended keys come as two characters. They are dropped here without a
        // beep, before the code is compared with the choices.
        if (console::is_two_char(k)) continue;
        if (code == '1') write_inventory_file(u);
        else if (code == '2') add_photo(u);
        else if (code == '3') take_out_photo(u);
        else u.console.beep();
    }
}

}  // namespace velm::utility
