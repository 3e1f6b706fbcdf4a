// Functions 4 and 5: the spreadsheet export and import.
#include "console/keys.hpp"
#include "errors/failure.hpp"
#include "platform/blank_padding.hpp"
#include "utility/jobs/export_csv.hpp"
#include "utility/screens/function_screens.hpp"
#include "utility/jobs/import_csv.hpp"
#include "utility/jobs/report_text.hpp"
#include "utility/screens/screen_parts.hpp"

namespace velm::utility {
namespace {

// Both functions put their outcome from this row down, below the progress bar on row 14.
constexpr int result_row = 18;
// Starting at column 4, a full line ends at column 79.
constexpr int text_width = 76;

// A message of the core (lower case) in the screens' upper case.
std::string screen_words(std::string_view utf8) { return upper(shown(utf8)); }

// The title, the catalogue and the file name asked for; nothing for Escape.
std::optional<std::string> start_function(Utility& u, std::string_view title, std::string_view what) {
    paint_title(u, title);
    paint_catalogue_line(u, 4);
    write_wrapped(u, 6, 4, what, text_width);
    paint_key_line(u, {{1, " ESC - BACK TO THE MENU "}});
    // The offered name stays a UTF-8 host path; only the copy in the prompt is converted for the
    // screen.
    const std::string offered = offered_csv_name(u);
    return ask_file_name(u, 10, 4, "FILE NAME (ENTER FOR " + shown(offered) + "):", offered);
}

// Each reason other than catalogue_name gets the second wording, even none, so callers have to
// make sure that there is a refusal first.
std::string_view refusal_words(OutputRefusal why) {
    return why == OutputRefusal::catalogue_name
               ? "THAT IS THE NAME OF A CATALOG FILE: NOTHING IS WRITTEN. NAME A .CSV FILE."
               : "THAT IS A FILE OF A CATALOG OR A BACKUP (OR A LINK TO ONE): NOTHING IS WRITTEN. NAME A .CSV FILE.";
}

// One takes the singular and everything else the plural, zero included: 1 ENTRY, 0 ENTRIES.
std::string count_of(std::uint64_t n, std::string_view one, std::string_view many) {
    return grouped(n) + " " + std::string(n == 1 ? one : many);
}

std::string quoted_text(std::string_view text) { return '"' + std::string(text) + '"'; }

}  // namespace

// All questions come before the read lock, so an unanswered prompt does not hold up a window that
// wants to save. From the lock on, the export runs under the stoppable bar and its outcome is
// worded on row 18.
Place export_screen(Utility& u) {
    const std::optional<std::string> file = start_function(
        u, "EXPORT TO A SPREADSHEET",
        "THE ENTRIES GO INTO A CSV FILE FOR LIBREOFFICE CALC AND OTHER SPREADSHEETS: A ROW OF THE FIELD LABELS, "
        "THEN ONE ROW AN ENTRY WITH ITS NUMBER, EVERY FIELD OF THE CATALOG'S LEVEL AND ITS STATUS (UTF-8 TEXT).");
    if (!file) return Place::main_screen;
    // The name is tested before the question about replacing, so the user is never asked to
    // replace a file of a catalogue. The export can still return a refusal of its own, which the
    // switch below words in the same way.
    if (const OutputRefusal why = output_refusal(u.fs, *file, &u.facts.names); why != OutputRefusal::none) {
        write_wrapped(u, 12, 4, refusal_words(why), text_width);
        wait_for_any_key(u, 23, 4);
        return Place::main_screen;
    }
    const bool all = ask_yes_no(u, 12, 4, "THE DELETED ENTRIES TOO? (Y/N) ");
    if (host_file_exists(u.fs, *file) && !ask_yes_no(u, 13, 4, "THE FILE EXISTS. REPLACE IT? (Y/N) "))
        return Place::main_screen;
    // The trailing blanks cover the longer label that start_function painted.
    paint_key_line(u, {{1, " ESC - STOP            "}});
    ExportOptions options;
    options.all = all;
    options.progress = stoppable_bar(u);
    ExportResult r;
    // Kept in a local until the function ends, so that a lock it may contain covers the whole
    // export. If it is empty, hold_for_reading has already set the message for the main screen.
    const auto reading = hold_for_reading(u);
    if (!reading) return Place::main_screen;
    try {
        r = export_catalogue(u.fs, *file, options);
    } catch (const Failure& f) {
        show_file_error(u, f.number, "THE EXPORT WAS STOPPED: NOTHING WAS WRITTEN.");
        return Place::main_screen;
    }
    paint_key_line(u, {{1, std::string(22, ' ')}});
    switch (r.outcome) {
        case ExportOutcome::no_catalogue: u.console.write_at(result_row, 4, "THERE IS NO CATALOG FILE TO EXPORT."); break;
        case ExportOutcome::stopped: u.console.write_at(result_row, 4, "THE EXPORT WAS STOPPED: NOTHING WAS WRITTEN."); break;
        case ExportOutcome::refused: write_wrapped(u, result_row, 4, refusal_words(r.refusal), text_width); break;
        case ExportOutcome::done: {
            // With 120 saved, 3 deleted and none left out, this reads 123 ENTRIES WRITTEN TO the
            // file, then (3 DELETED) and the number of columns.
            std::string text = count_of(r.saved + r.deleted, "ENTRY", "ENTRIES") + " WRITTEN TO " + shown(*file);
            if (r.deleted) text += " (" + grouped(r.deleted) + " DELETED)";
            text += ", " + std::to_string(r.columns) + " COLUMNS.";
            if (r.left_out) text += ' ' + count_of(r.left_out, "DELETED ENTRY WAS", "DELETED ENTRIES WERE") + " LEFT OUT.";
            write_wrapped(u, result_row, 4, text, text_width);
            break;
        }
    }
    wait_for_any_key(u, 23, 4);
    return Place::main_screen;
}

namespace {

// An empty text means that the column is taken, and paint_preview counts by that. A new kind of
// use that is not taken needs its own case here, or the preview will count it as taken.
std::string_view column_words(ColumnUse use) {
    switch (use) {
        case ColumnUse::unknown: return "UNKNOWN";
        case ColumnUse::skipped: return "SKIPPED";
        case ColumnUse::not_at_level: return "NOT AT THIS LEVEL";
        case ColumnUse::twice: return "TWICE";
        default: return {};
    }
}

// Gives exactly width characters, by cutting or by padding with blanks, which keeps the table
// columns aligned: at width 4, CAMERA becomes CAME and TV gets two blanks.
std::string cell(std::string_view text, std::size_t width) {
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

// For entry numbers of zero or more; the cast would turn a negative one into a huge number.
std::string number_words(std::int64_t n) { return grouped(static_cast<std::uint64_t>(n)); }

// --- The columns that name no field ------------------------------------------------

constexpr int choice_row = 17;
// The list may use rows 7 to 16, since the question starts on row 17. At three columns a row that
// is room for 30 names.
constexpr int list_row = 7;
constexpr int list_columns = 3;
// The three columns start at 4, 30 and 56; one of the 26 cells is kept as a gap.
constexpr int list_width = 26;

// Asks, for every column whose heading names no field, which column of the
// catalogue it is (by number in the list shown) or whether it is skipped.
// Nothing for Escape.
std::optional<std::vector<ColumnChoice>> ask_columns(Utility& u, const ImportHeader& h) {
    // The pointers refer to elements of h.columns, so the header must stay alive and unchanged
    // while the questions are asked.
    std::vector<const ImportColumn*> unknown;
    for (const ImportColumn& c : h.columns)
        if (c.use == ColumnUse::unknown) unknown.push_back(&c);
    std::vector<ColumnChoice> choices;
    // An empty list is a valid answer and lets the import go on; only an empty optional means that
    // the user left.
    if (unknown.empty()) return choices;
    const std::vector<std::string> targets = column_headings(u.facts.parameters.labels, h.pages);
    paint_title(u, "IMPORT FROM A SPREADSHEET: COLUMNS");
    // The verb takes its S for a single heading: 1 HEADING OF THE FILE NAMES, but 2 HEADINGS OF
    // THE FILE NAME.
    write_wrapped(u, 3, 4, count_of(unknown.size(), "HEADING", "HEADINGS") + " OF THE FILE NAME" +
                               (unknown.size() == 1 ? "S" : "") + " NO FIELD OF THE CATALOG. TAKE EACH AS A COLUMN OF "
                               "THE CATALOG (ITS NUMBER BELOW), OR SKIP IT (ENTER).", text_width);
    // Rounded up so that the last names get a row too: 13 names need 5 rows. With no names rows is
    // 0, but the loop that divides by it does not run.
    const int rows = static_cast<int>((targets.size() + list_columns - 1) / list_columns);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        // The list fills downwards first: with 5 rows, the sixth name (i is 5) goes to row 7 of
        // the second column, at column 30. The number is right-aligned to two places, and the min
        // keeps the unsigned subtraction from wrapping for longer numbers.
        u.console.write_at(list_row + static_cast<int>(i) % rows, 4 + static_cast<int>(i) / rows * list_width,
                           cell(std::string(2 - std::min<std::size_t>(2, number.size()), ' ') + number + " " + screen_words(targets[i]),
                                list_width - 1));
    }
    paint_key_line(u, {{1, " ESC - BACK TO THE MENU "}});
    for (const ImportColumn* c : unknown) {
        std::string about = "COLUMN " + std::to_string(c->number) + ", " + quoted_text(screen_words(c->heading));
        // Column numbers start at 1, hence the index one lower. The first row can be shorter than
        // the heading row, in which case there is no sample to show.
        if (c->number <= h.first_row.size()) about += " (FIRST ROW: " + quoted_text(shown(h.first_row[c->number - 1]).substr(0, 24)) + ")";
        // Wipes the question, the answer and a possible complaint left from the previous heading.
        for (int r = choice_row; r <= choice_row + 2; ++r) u.console.write_at(r, 1, std::string(79, ' '));
        u.console.write_at(choice_row, 4, about.substr(0, text_width) + ":");
        for (;;) {
            // The blanks erase a rejected answer. The prompt is 39 characters long, so from column
            // 4 it ends right before column 43, where the cursor goes; a change to its words must
            // move the cursor too.
            u.console.write_at(choice_row + 1, 4, "TAKE AS COLUMN NUMBER (ENTER TO SKIP): " + std::string(6, ' '));
            u.console.move_cursor(choice_row + 1, 43, true);
            const std::optional<std::string> typed = u.console.read_line(4);
            if (!typed) return std::nullopt;
            const std::string answer(platform::without_outer_blanks(*typed));
            if (answer.empty()) {
                // An empty target records that the heading is to be skipped.
                choices.push_back({c->heading, {}});
                break;
            }
            // std::stoul throws on text without digits and stops quietly at a letter after them,
            // so it only gets pure digits. Anything else, 12A for instance, becomes 0 and is
            // turned down by the range test, like a number outside the list.
            const std::size_t k = answer.find_first_not_of("0123456789") == std::string::npos ? std::stoul(answer) : 0;
            if (k >= 1 && k <= targets.size()) {
                choices.push_back({c->heading, targets[k - 1]});
                break;
            }
            u.console.write_at(choice_row + 2, 4, "THERE IS NO COLUMN " + answer.substr(0, 4) + " IN THE LIST.");
        }
    }
    return choices;
}

// --- The preview -----------------------------------------------------------------

// What the rows come to, kind by kind.
std::string rows_line(const ImportPreview& p) {
    std::string text = "NEW: " + grouped(p.new_rows);
    if (p.new_rows) {
        // The range includes both ends: 5 new rows from entry 101 on become entries 101 to 105.
        const std::int64_t last = p.first_entry + static_cast<std::int64_t>(p.new_rows) - 1;
        text += p.new_rows == 1 ? " (TO BE ENTRY " + number_words(p.first_entry)
                                : " (TO BE ENTRIES " + number_words(p.first_entry) + " TO " + number_words(last);
        // Closes the bracket opened by either wording above, after the deleted ones if there are
        // some: (TO BE ENTRIES 101 TO 105, 2 DELETED).
        text += (p.new_deleted ? ", " + grouped(p.new_deleted) + " DELETED" : std::string()) + ")";
    }
    text += ". CHANGED: " + grouped(p.changed);
    if (p.changed) text += " (" + screen_words(changed_fields_words(p)) + ")";
    text += ". UNCHANGED: " + grouped(p.unchanged) + ". REFUSED: " + grouped(p.refused) + ".";
    if (p.duplicates)
        text += " THE SAME AS ENTRIES THERE: " + count_of(p.duplicates, "NEW ROW (A DUPLICATE)", "NEW ROWS (DUPLICATES)") + ".";
    return text;
}

void paint_preview(Utility& u, const ImportPreview& p, const std::string& file) {
    console::Console& c = u.console;
    paint_title(u, "IMPORT FROM A SPREADSHEET: PREVIEW");
    c.write_at(3, 2, ("FILE " + shown(file) + ": " + count_of(p.rows, "ROW", "ROWS") + ".").substr(0, 78));
    // From here on row is the next free row. The blocks below are optional or vary in height, so
    // each one has to advance it by what it wrote.
    int row = 4 + write_wrapped(u, 4, 2, rows_line(p), 78);
    std::size_t taken = 0;
    std::string skipped;
    for (const ImportColumn& col : p.columns) {
        if (column_words(col.use).empty()) ++taken;
        else skipped += (skipped.empty() ? "" : ", ") + screen_words(col.heading) + " (" + std::string(column_words(col.use)) + ")";
    }
    std::string columns = std::to_string(taken) + " OF " + std::to_string(p.columns.size()) + " COLUMNS TAKEN.";
    if (!skipped.empty()) columns += " SKIPPED: " + skipped + ".";
    // Cut to the contents of two full rows so that a file with many skipped columns leaves room
    // for the rest. Wrapping at blanks can still make it three rows.
    row += write_wrapped(u, row, 2, columns.substr(0, 78 * 2), 78);
    if (p.new_catalogue) c.write_at(row++, 2, "THE CATALOG'S FILES ARE NOT THERE YET: THE IMPORT MAKES THEM.");
    if (p.level_after != p.level)
        c.write_at(row++, 2, "THE CATALOG HAS NO ENTRIES YET: ITS LEVEL BECOMES " + std::string(storage::level_name(p.level_after)) + ".");

    if (!p.first_rows.empty()) {
        ++row;
        c.write_at(row++, 2, "ENTRY      TYPE                 DESCRIPTION               VALUE     STATUS");
        // The cell widths 10, 20, 25 and 9, each with one blank after it, match the heading line
        // above; change them together. Each preview row must have at least six texts, since index
        // 5 is read.
        for (const PreviewRow& r : p.first_rows)
            c.write_at(row++, 2, cell(r.kind == RowKind::new_entry ? "NEW" : number_words(r.entry), 10) + " " +
                                     cell(r.row.texts[0], 20) + " " + cell(r.row.texts[1], 25) + " " + cell(r.row.texts[5], 9) +
                                     " " + (r.deleted ? "DELETED" : "SAVED"));
    }
    ++row;
    c.write_at(row++, 2, "CUT TO FIT: " + grouped(p.cut_fields) + "   NOT NUMBERS: " + grouped(p.not_numbers) +
                             "   CHARACTERS REPLACED: " + grouped(p.replaced) + "   EMPTY ROWS: " + grouped(p.empty_rows));
    const int last_note_row = 20;
    std::size_t shown_notes = 0;
    // Notes stop before row 20, which is kept for the count of the others; rows 21 and 22 are
    // where import_screen asks its questions. Each note is cut to a single row.
    for (; shown_notes < p.notes.size() && row < last_note_row; ++shown_notes)
        c.write_at(row++, 2, screen_words(p.notes[shown_notes].text).substr(0, 78));
    // Adds the notes that found no room here to those the preview itself did not keep: with 9
    // notes, 6 of them shown and 4 not kept, it says 7 more.
    const std::uint64_t left_out = p.notes.size() - shown_notes + p.notes_left_out;
    if (left_out) c.write_at(row, 2, "... AND " + count_of(left_out, "NOTE", "NOTES") + " MORE OF THE KIND.");
}

void show_import_result(Utility& u, const ImportPreview& p, const ImportResult& r, DuplicateRows duplicates) {
    std::string text;
    // Worded once for all outcomes, because an import that was stopped or failed can have written
    // rows before it ended.
    const std::string written = screen_words(import_words(p, r, duplicates));
    switch (r.outcome) {
        case ImportOutcome::done: text = written + "."; break;
        case ImportOutcome::stopped: text = "THE IMPORT WAS STOPPED AT ROW " + grouped(r.row) + ". WRITTEN BEFORE IT: " + written + "; THE REST NOT."; break;
        case ImportOutcome::changed:
            text = "THE FILE HAS CHANGED SINCE IT WAS READ (" + screen_words(r.why) + "). WRITTEN BEFORE IT: " + written + "; THE REST NOT.";
            break;
        // Only a failure of an index gets here, with the entry itself already saved; import_screen
        // sends the others to the error screen.
        case ImportOutcome::failed:
            text = "INDEX " + std::to_string(r.failed_index) + " COULD NOT TAKE ENTRY " + number_words(r.failed_entry) + " (CODE " +
                   std::to_string(r.error) + "); THE ENTRY IS SAVED. WRITTEN: " + written +
                   "; THE REST NOT. BUILD THE INDEXES AGAIN (FUNCTION 1).";
            break;
    }
    // The text varies in length, so the lines after it are placed by the number of rows it took.
    int row = result_row + write_wrapped(u, result_row, 4, text, text_width);
    if (r.index_feature_off)
        row += write_wrapped(u, row, 4, "THE INDEXES COULD NOT BE BUILT AFRESH: THE INDEX FEATURE IS OFF. BUILD THEM (FUNCTION 1).", text_width);
    if (r.backup.made) write_wrapped(u, row, 4, "THE CATALOG AS IT WAS IS IN BACKUP/" + r.backup.folder + ".", text_width);
}

// What the question before the import names.
std::string to_write(const ImportPreview& p, DuplicateRows d) {
    // Names only what is not zero, such as 5 NEW ENTRIES AND THE 2 CHANGED ENTRIES. Whether
    // duplicates count as new depends on d, so the user's answer about them must be known first.
    std::string what;
    if (p.new_entries(d)) what = count_of(p.new_entries(d), "NEW ENTRY", "NEW ENTRIES");
    if (p.changed) what += (what.empty() ? "" : " AND ") + std::string("THE ") + count_of(p.changed, "CHANGED ENTRY", "CHANGED ENTRIES");
    return what;
}

}  // namespace

// Runs in two passes over the file: a preview that writes nothing, then the import itself once the
// user agrees. The catalogue lock is taken before the file name is even asked for and stays held,
// so that another window cannot change the entries between the two passes.
Place import_screen(Utility& u) {
    // A catalogue the import is to make is taken like one that is there.
    if (!hold_catalogue(u)) return Place::main_screen;
    const std::optional<std::string> file = start_function(
        u, "IMPORT FROM A SPREADSHEET",
        "THE ROWS OF A CSV FILE UPDATE THE ENTRIES THEIR ENTRY COLUMN NAMES AND BECOME NEW ENTRIES WITHOUT ONE: ITS "
        "FIRST ROW NAMES THE COLUMNS BY THE CATALOG'S FIELD LABELS (AS THE EXPORT WRITES THEM). NOTHING IS WRITTEN "
        "UNTIL YOU HAVE SEEN THE PREVIEW; THE CATALOG IS BACKED UP FIRST.");
    if (!file) return Place::main_screen;
    ImportOptions options;
    if (u.time_stamp) options.backup.stamp = u.time_stamp;
    // Returns the next place, so that each check below can show its reason and leave in one
    // statement.
    auto refuse = [&](const std::string& why) {
        u.console.write_at(result_row - 1, 4, "THE FILE CANNOT BE IMPORTED. NOTHING WAS WRITTEN:");
        write_wrapped(u, result_row, 4, screen_words(why) + ".", text_width);
        wait_for_any_key(u, 23, 4);
        return Place::main_screen;
    };
    const ImportHeader header = read_import_header(u.fs, *file, options);
    if (!header.error.empty()) return refuse(header.error);
    const std::optional<std::vector<ColumnChoice>> choices = ask_columns(u, header);
    if (!choices) return Place::main_screen;
    // Must be set before the preview. The same options go to run_import later, so both passes
    // treat the columns alike.
    options.choices = *choices;

    paint_key_line(u, {{1, " ESC - STOP            "}});
    u.console.write_at(13, 4, "READING THE FILE...");
    options.progress = stoppable_bar(u);
    const ImportPreview p = preview_import(u.fs, *file, options);
    paint_key_line(u, {{1, std::string(22, ' ')}});
    // Being stopped is the user's wish and not an error of the file, so it is tested first and
    // only leaves a message for the main screen.
    if (p.stopped) {
        u.message = "THE IMPORT WAS STOPPED: NOTHING WAS WRITTEN.";
        return Place::main_screen;
    }
    if (!p.ok()) return refuse(p.error);
    paint_preview(u, p, *file);
    // N keeps the default treatment of duplicates. Everything after this uses options.duplicates,
    // so the question, the writing and the final words agree.
    if (p.duplicates && ask_yes_no(u, 21, 2, "ADD THE " + count_of(p.duplicates, "DUPLICATE", "DUPLICATES") + " AS NEW ENTRIES TOO? (Y/N) "))
        options.duplicates = DuplicateRows::add;
    // Tested only after the duplicates question, since its answer can decide whether a file
    // without other new or changed rows writes anything.
    if (p.writes_nothing(options.duplicates)) {
        u.console.write_at(22, 2, "NOTHING TO IMPORT: NO ROW ADDS OR CHANGES AN ENTRY. NOTHING WAS WRITTEN.");
        wait_for_any_key(u, 23, 2);
        return Place::main_screen;
    }
    // The last chance to leave with the catalogue untouched; the backup and the writing both
    // happen inside run_import.
    if (!ask_yes_no(u, 22, 2, "WRITE " + to_write(p, options.duplicates) + ", AFTER A BACKUP? (Y/N) ")) return Place::main_screen;

    paint_title(u, "IMPORT FROM A SPREADSHEET");
    paint_catalogue_line(u, 4);
    paint_key_line(u, {{1, " ESC - STOP            "}});
    u.console.write_at(bar_row - 2, 4, "BACKING UP THE CATALOG, THEN IMPORTING " + count_of(p.rows, "ROW", "ROWS") + "...");
    // This callback returns nothing and does not look for Esc: it only paints. Stopping is left to
    // the import's own callback, and both draw on the same bar.
    options.backup.progress = [&](std::string_view, double fraction) { paint_bar(u, fraction); };
    options.progress = stoppable_bar(u);
    // Takes the preview along with the file, so that a file changed in the meantime ends in the
    // changed outcome.
    const ImportResult r = run_import(u.fs, *file, p, options);  // it holds the save lock while it writes
    u.index_inspections.forget();  // its upkeep writes the index files in place
    paint_key_line(u, {{1, std::string(22, ' ')}});
    // A failure without an index number is a file error and gets the error screen. With a number,
    // the entry was saved and only its index was not, which show_import_result explains along with
    // the advice to rebuild.
    if (r.outcome == ImportOutcome::failed && !r.failed_index) {
        const bool some = r.imported || r.changed;
        show_file_error(u, r.error, some ? "THE IMPORT STOPPED. WRITTEN BEFORE IT, WHOLE: " + screen_words(import_words(p, r, options.duplicates)) + "."
                                         : "THE IMPORT STOPPED BEFORE ITS FIRST ENTRY: NOTHING WAS IMPORTED.");
        return Place::main_screen;
    }
    show_import_result(u, p, r, options.duplicates);
    wait_for_any_key(u, 23, 4);
    return Place::main_screen;
}

}  // namespace velm::utility
