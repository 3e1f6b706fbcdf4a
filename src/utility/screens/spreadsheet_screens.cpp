// Functions 4 and 5: the spreadsheet export and import.
#include "console/keys.hpp"
#include "errors/failure.hpp"
#include "utility/jobs/catalogue_access.hpp"
#include "utility/jobs/export_csv.hpp"
#include "utility/screens/function_screens.hpp"
#include "utility/jobs/import_csv.hpp"
#include "utility/jobs/report_text.hpp"
#include "utility/screens/screen_parts.hpp"

namespace velm::utility {
namespace {

constexpr int result_row = 18;
constexpr int text_width = 76;

// A message of the core (lower case) in the screens' upper case.
std::string screen_words(std::string_view utf8) { return upper(shown(utf8)); }

// The title, the catalogue and the file name asked for; nothing for Escape.
std::optional<std::string> start_function(Utility& u, std::string_view title, std::string_view what) {
    paint_title(u, title);
    paint_catalogue_line(u, 4);
    write_wrapped(u, 6, 4, what, text_width);
    paint_key_line(u, {{1, " ESC - BACK TO THE MENU "}});
    const std::string offered = offered_csv_name(u);
    return ask_file_name(u, 10, 4, "FILE NAME (ENTER FOR " + shown(offered) + "):", offered);
}

std::string_view refusal_words(OutputRefusal why) {
    return why == OutputRefusal::catalogue_name
               ? "THAT IS THE NAME OF A CATALOG FILE: NOTHING IS WRITTEN. NAME A .CSV FILE."
               : "THAT IS A FILE OF A CATALOG OR A BACKUP (OR A LINK TO ONE): NOTHING IS WRITTEN. NAME A .CSV FILE.";
}

std::string count_of(std::uint64_t n, std::string_view one, std::string_view many) {
    return grouped(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

Place export_screen(Utility& u) {
    const std::optional<std::string> file = start_function(
        u, "EXPORT TO A SPREADSHEET",
        "THE ENTRIES GO INTO A CSV FILE FOR LIBREOFFICE CALC AND OTHER SPREADSHEETS: A ROW OF THE FIELD LABELS, "
        "THEN ONE ROW AN ENTRY WITH EVERY FIELD OF THE CATALOG'S LEVEL AND ITS STATUS (UTF-8 TEXT).");
    if (!file) return Place::main_screen;
    if (const OutputRefusal why = output_refusal(u.fs, *file, &u.facts.names); why != OutputRefusal::none) {
        write_wrapped(u, 12, 4, refusal_words(why), text_width);
        wait_for_any_key(u, 23, 4);
        return Place::main_screen;
    }
    const bool all = ask_yes_no(u, 12, 4, "THE DELETED ENTRIES TOO? (Y/N) ");
    if (host_file_exists(u.fs, *file) && !ask_yes_no(u, 13, 4, "THE FILE EXISTS. REPLACE IT? (Y/N) "))
        return Place::main_screen;
    paint_key_line(u, {{1, " ESC - STOP            "}});
    ExportOptions options;
    options.all = all;
    options.progress = stoppable_bar(u);
    ExportResult r;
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

std::string_view column_words(ColumnUse use) {
    switch (use) {
        case ColumnUse::unknown: return "UNKNOWN";
        case ColumnUse::not_at_level: return "NOT AT THIS LEVEL";
        case ColumnUse::twice: return "TWICE";
        default: return {};
    }
}

std::string cell(std::string_view text, std::size_t width) {
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

void paint_preview(Utility& u, const ImportPreview& p, const std::string& file) {
    console::Console& c = u.console;
    paint_title(u, "IMPORT FROM A SPREADSHEET: PREVIEW");
    std::string rows = "FILE " + shown(file) + ": " + count_of(p.rows, "ROW", "ROWS");
    if (p.deleted) rows += " (" + grouped(p.deleted) + " DELETED)";
    rows += p.rows == 1 ? ", TO BE ENTRY " + grouped(static_cast<std::uint64_t>(p.first_entry))
                        : ", TO BE ENTRIES " + grouped(static_cast<std::uint64_t>(p.first_entry)) + " TO " +
                              grouped(static_cast<std::uint64_t>(p.first_entry) + p.rows - 1);
    int row = 3 + write_wrapped(u, 3, 2, rows + ".", 78);
    std::size_t taken = 0;
    std::string skipped;
    for (const ImportColumn& col : p.columns) {
        if (col.use == ColumnUse::field || col.use == ColumnUse::status) ++taken;
        else skipped += (skipped.empty() ? "" : ", ") + screen_words(col.heading) + " (" + std::string(column_words(col.use)) + ")";
    }
    std::string columns = std::to_string(taken) + " OF " + std::to_string(p.columns.size()) + " COLUMNS TAKEN.";
    if (!skipped.empty()) columns += " SKIPPED: " + skipped + ".";
    row += write_wrapped(u, row, 2, columns.substr(0, 78 * 2), 78);
    if (p.new_catalogue) c.write_at(row++, 2, "THE CATALOG'S FILES ARE NOT THERE YET: THE IMPORT MAKES THEM.");
    if (p.level_after != p.level)
        c.write_at(row++, 2, "THE CATALOG HAS NO ENTRIES YET: ITS LEVEL BECOMES " + std::string(storage::level_name(p.level_after)) + ".");

    ++row;
    c.write_at(row++, 2, "TYPE                 DESCRIPTION                     VALUE     STATUS");
    for (const ImportRow& r : p.first_rows)
        c.write_at(row++, 2, cell(r.texts[0], 20) + " " + cell(r.texts[1], 31) + " " + cell(r.texts[5], 9) + " " +
                                 (r.deleted ? "DELETED" : "SAVED"));
    ++row;
    c.write_at(row++, 2, "CUT TO FIT: " + grouped(p.cut_fields) + "   NOT NUMBERS: " + grouped(p.not_numbers) +
                             "   CHARACTERS REPLACED: " + grouped(p.replaced) + "   EMPTY ROWS: " + grouped(p.empty_rows));
    const int last_note_row = 20;
    std::size_t shown_notes = 0;
    for (; shown_notes < p.notes.size() && row < last_note_row; ++shown_notes)
        c.write_at(row++, 2, screen_words(p.notes[shown_notes].text).substr(0, 78));
    const std::uint64_t left_out = p.notes.size() - shown_notes + p.notes_left_out;
    if (left_out) c.write_at(row, 2, "... AND " + count_of(left_out, "NOTE", "NOTES") + " MORE OF THE KIND.");
}

void show_import_result(Utility& u, const ImportResult& r) {
    std::string text;
    const std::string saved = count_of(r.imported, "ENTRY", "ENTRIES");
    switch (r.outcome) {
        case ImportOutcome::done:
            text = saved + " IMPORTED";
            if (r.imported == 1) text += " AS ENTRY " + grouped(static_cast<std::uint64_t>(r.first));
            if (r.imported > 1)
                text += " AS ENTRIES " + grouped(static_cast<std::uint64_t>(r.first)) + " TO " + grouped(static_cast<std::uint64_t>(r.last));
            if (r.deleted) text += " (" + grouped(r.deleted) + " DELETED)";
            text += ".";
            break;
        case ImportOutcome::stopped: text = "THE IMPORT WAS STOPPED AT ROW " + grouped(r.row) + ": " + saved + " ARE SAVED, THE REST NOT."; break;
        case ImportOutcome::changed:
            text = "THE FILE HAS CHANGED SINCE IT WAS READ (" + screen_words(r.why) + "): " + saved + " ARE SAVED, THE REST NOT.";
            break;
        case ImportOutcome::failed:
            text = "INDEX " + std::to_string(r.failed_index) + " COULD NOT TAKE ENTRY " + grouped(static_cast<std::uint64_t>(r.last)) +
                   " (CODE " + std::to_string(r.error) + "): " + saved +
                   " ARE SAVED, THE REST NOT. BUILD THE INDEXES AGAIN (FUNCTION 1).";
            break;
    }
    int row = result_row + write_wrapped(u, result_row, 4, text, text_width);
    if (r.backup.made) write_wrapped(u, row, 4, "THE CATALOG AS IT WAS IS IN BACKUP/" + r.backup.folder + ".", text_width);
}

}  // namespace

Place import_screen(Utility& u) {
    // A catalogue the import is to make is taken like one that is there.
    if (!hold_catalogue(u)) return Place::main_screen;
    const std::optional<std::string> file = start_function(
        u, "IMPORT FROM A SPREADSHEET",
        "THE ROWS OF A CSV FILE BECOME NEW ENTRIES: ITS FIRST ROW NAMES THE COLUMNS BY THE CATALOG'S FIELD LABELS "
        "(AS THE EXPORT WRITES THEM). NOTHING IS WRITTEN UNTIL YOU HAVE SEEN THE PREVIEW; THE CATALOG IS BACKED UP FIRST.");
    if (!file) return Place::main_screen;
    paint_key_line(u, {{1, " ESC - STOP            "}});
    u.console.write_at(13, 4, "READING THE FILE...");
    ImportOptions options;
    options.progress = stoppable_bar(u);
    if (u.time_stamp) options.backup.stamp = u.time_stamp;
    const ImportPreview p = preview_import(u.fs, *file, options);
    paint_key_line(u, {{1, std::string(22, ' ')}});
    if (p.stopped) {
        u.message = "THE IMPORT WAS STOPPED: NOTHING WAS WRITTEN.";
        return Place::main_screen;
    }
    if (!p.ok()) {
        u.console.write_at(result_row - 1, 4, "THE FILE CANNOT BE IMPORTED. NOTHING WAS WRITTEN:");
        write_wrapped(u, result_row, 4, screen_words(p.error) + ".", text_width);
        wait_for_any_key(u, 23, 4);
        return Place::main_screen;
    }
    paint_preview(u, p, *file);
    if (!ask_yes_no(u, 22, 2, "IMPORT THE " + count_of(p.rows, "ROW", "ROWS") + " AS NEW ENTRIES, AFTER A BACKUP? (Y/N) "))
        return Place::main_screen;

    paint_title(u, "IMPORT FROM A SPREADSHEET");
    paint_catalogue_line(u, 4);
    paint_key_line(u, {{1, " ESC - STOP            "}});
    u.console.write_at(bar_row - 2, 4, "BACKING UP THE CATALOG, THEN IMPORTING " + count_of(p.rows, "ROW", "ROWS") + "...");
    options.backup.progress = [&](std::string_view, double fraction) { paint_bar(u, fraction); };
    options.progress = stoppable_bar(u);
    const ImportResult r = [&] {
        const auto writing = hold_for_writing(u.fs, u.facts);
        return run_import(u.fs, *file, p, options);
    }();
    u.index_inspections.forget();  // its upkeep writes the index files in place
    paint_key_line(u, {{1, std::string(22, ' ')}});
    if (r.outcome == ImportOutcome::failed && !r.failed_index) {
        show_file_error(u, r.error, r.imported ? "THE IMPORT STOPPED: " + count_of(r.imported, "ENTRY IS", "ENTRIES ARE") + " SAVED, WHOLE; THE REST NOT."
                                               : "THE IMPORT STOPPED BEFORE ITS FIRST ENTRY: NOTHING WAS IMPORTED.");
        return Place::main_screen;
    }
    show_import_result(u, r);
    wait_for_any_key(u, 23, 4);
    return Place::main_screen;
}

}  // namespace velm::utility
