/*
 * Runs the catalogue check with a bar that can be stopped, writes the result to a file, shows it
 * page by page and then picks the next place. A missing catalogue or a stopped check goes back to
 * the main screen before anything is written or shown. The report is paged from the result in
 * memory, so it can be read even when the file was refused. When problems were found, the user may
 * go straight on to the rebuild.
 */
#include "utility/screens/function_screens.hpp"

#include <algorithm>

#include "console/keys.hpp"
#include "utility/jobs/catalogue_check.hpp"
#include "utility/jobs/report_text.hpp"
#include "utility/jobs/safe_output.hpp"
#include "utility/screens/screen_parts.hpp"

namespace velm::utility {
namespace {

constexpr int report_first_row = 3;
constexpr int report_rows = 20;  // rows 3 to 22

void paint_report_page(Utility& u, const CheckResult& r, std::size_t page, std::size_t pages) {
    paint_title(u, "CHECK REPORT  PAGE " + std::to_string(page + 1) + " OF " + std::to_string(pages));
    const std::size_t first = page * report_rows;
    for (std::size_t i = 0; i < report_rows && first + i < r.lines.size(); ++i)
        u.console.write_at(report_first_row + static_cast<int>(i), 1, std::string_view(r.lines[first + i]).substr(0, 79));
    paint_key_line(u, {{1, " PGDN/PGUP - PAGES "}, {24, " ESC - END "}, {45, " THE REPORT IS IN CHECK.TXT "}});
}

// Pages through the report until Esc (or F10).
void show_report(Utility& u, const CheckResult& r) {
    // Rounds up, so 41 lines take (41 + 19) / 20 = 3 pages. An empty report still has one page,
    // which keeps the title from reading "1 OF 0".
    const std::size_t pages = std::max<std::size_t>(1, (r.lines.size() + report_rows - 1) / report_rows);
    std::size_t page = 0;
    for (;;) {
        paint_report_page(u, r, page, pages);
        u.console.move_cursor(24, 1, false);
        // Waits here until a key really changes the page, so other keys, and moves past the first
        // or last page, do not repaint the screen.
        for (;;) {
            const std::string k = u.console.next_key();
            if (console::is_key(k, console::key::escape)) {
                u.console.discard_key();
                return;
            }
            const bool forward = console::is_scan(k, console::scan::pgdn) || console::is_scan(k, console::scan::down) ||
                                 console::is_key(k, console::key::enter) || console::is_key(k, ' ');
            const bool back = console::is_scan(k, console::scan::pgup) || console::is_scan(k, console::scan::up);
            if (forward && page + 1 < pages) ++page;
            else if (back && page > 0) --page;
            else continue;
            break;
        }
    }
}

}  // namespace

Place check_screen(Utility& u) {
    paint_title(u, "CHECK THE CATALOG AND ITS INDEXES");
    u.console.write_at(4, 4, "CATALOG: " + u.facts.names.base_name);
    u.console.write_at(6, 4, "CHECKING THE ENTRIES AND THE THREE INDEX FILES...");
    paint_key_line(u, {{1, " ESC - STOP "}});
    CatalogueCheckOptions options;
    // Esc during the check comes back as r.stopped, not as an exception, and is handled below.
    options.progress = stoppable_bar(u);
    // Held until the function returns, so it covers the reading of the report as well as the
    // check.
    const auto reading = hold_for_reading(u);
    if (!reading) return Place::main_screen;
    const CheckResult r = check_catalogue(u.fs, options);
    if (!r.catalogue) {
        u.message = "THERE IS NO CATALOG FILE TO CHECK.";
        return Place::main_screen;
    }
    if (r.stopped) {
        u.message = "THE CHECK WAS STOPPED.";
        return Place::main_screen;
    }
    bool written = true;
    // Just the refusal is handled here, so the report can still be shown. Another Failure passes
    // on to run_utility, which shows the error and returns to the main screen.
    try {
        write_check_file(u.fs, r);
    } catch (const OutputRefused&) {
        written = false;  // CHECK.TXT is a catalogue's file (a link to one): it stays as it is
    }
    show_report(u, r);
    if (!written) {
        u.message = "CHECK.TXT IS A FILE OF A CATALOG OR A BACKUP (OR A LINK TO ONE): THE REPORT WAS NOT WRITTEN.";
        // With problems found, it goes on to the rebuild question below, and the message set above
        // stays in u.message.
        if (r.clean()) return Place::main_screen;
    } else if (r.clean()) {
        u.message = "THE CHECK FOUND NO PROBLEMS. THE REPORT IS IN CHECK.TXT.";
        return Place::main_screen;
    }
    paint_title(u, "CHECK THE CATALOG AND ITS INDEXES");
    u.console.write_at(6, 4, "THE CHECK FOUND " + grouped(r.problems) + (r.problems == 1 ? " PROBLEM" : " PROBLEMS") +
                                 " (SEE CHECK.TXT).");
    // The rebuild is not called from here: the returned place makes run_utility start it after
    // this function has ended and let go of reading.
    if (ask_yes_no(u, 8, 4, "REBUILD THE INDEXES NOW? (Y/N) ")) return Place::rebuild;
    return Place::main_screen;
}

}  // namespace velm::utility
