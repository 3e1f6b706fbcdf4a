#include "search/listings.hpp"

#include <array>
#include <cmath>

#include "app/key_indexes.hpp"
#include "app/text_number.hpp"
#include "console/keys.hpp"
#include "console/pictures.hpp"
#include "form/entry_records.hpp"
#include "index/index_codes.hpp"
#include "search/criteria.hpp"
#include "search/read_ahead.hpp"
#include "search/reports.hpp"
#include "search/search_flow.hpp"

namespace velm::search {

using app::App;
using app::OutputMode;
using app::Place;
namespace key = console::key;

namespace {

void blank_rows(App& app, int first, int last, int col, int count) {
    for (int row = first; row <= last; ++row) app.console.blank(row, col, count);
}

// --- the preparation shared by F3 and F4 -------------------------------------------

void start_listing(App& app) {
    app.search.page_line_count = 0;
    blank_rows(app, 20, 21, 48, 30);
}

// The screen cleared for the listing; in the disk modes the report file is
// asked for (Escape gives the listing up).
std::optional<Place> clear_for_listing(App& app) {
    console::Console& c = app.console;
    c.blank(25, 1, 71);
    c.blank(20, 48, 31);
    c.blank(22, 48, 31);
    app.reverse_colours();
    c.write_at(25, 69, " F10 - EXIT ");
    app.normal_colours();
    blank_rows(app, 16, 17, 48, 31);
    if (app::is_disk_mode(app.search.output_mode)) return ask_report_file(app);
    return std::nullopt;
}

// --- the range prompts ---------------------------------------------------------------

// An entry number typed at the cursor: the first key must be a digit or
// another character up to "9" (letters, function keys and cursor keys are
// passed over, a control character beeps); Enter alone is an empty answer. The rest of the line is read
// after it. Nothing when Escape (or F10) gives the listing up.
std::optional<double> read_entry_number(App& app) {
    console::Console& c = app.console;
    std::string typed;
    for (;;) {
        const std::string k = c.next_key();
        const std::uint8_t code = console::first_code(k);
        if (code == key::escape) return std::nullopt;
        if (code == key::enter && k.size() == 1) return 0.0;
        if (console::is_two_char(k) || code > '9') continue;
        if (console::is_control_character(code)) {
            c.beep();
            continue;
        }
        typed = k;
        c.write_text(k);
        break;
    }
    const std::optional<std::string> rest = c.read_line();
    if (!rest) return std::nullopt;
    // Entry numbers are held in single precision.
    return static_cast<double>(static_cast<float>(app::numeric_value(typed + *rest)));
}

// The listing's counter at row 1, column 60.
void show_listed(App& app, storage::RecordNumber n) {
    app.console.write_at(1, 60, console::format_picture("LISTING:#########,", static_cast<double>(n)));
}

// A listed entry goes to the output mode.
void list_entry(App& app, storage::RecordNumber n) {
    const OutputMode mode = app.search.output_mode;
    app.files.main_file().read(n);
    app.catalogue.current_entry = n;
    if (app::is_printer_mode(mode)) print_entry(app);
    else if (app::is_disk_mode(mode)) write_entry(app);
    else form::load_read_entry(app, n);
}

// The key polled after each listed entry: Escape ends the listing (true), F9
// pauses it, any other key is dropped.
bool listing_stopped(App& app) {
    console::Console& c = app.console;
    const std::string k = c.poll_key();
    if (console::first_code(k) == key::escape) return true;
    if (console::is_key(k, key::f9)) {
        app.files.flush_report();  // paused, the file holds what is listed
        (void)c.wait_key();
    }
    return false;
}

// The listing to the report file or the form: each entry is loaded and
// written at once, but what its load and the counter show is written only
// when the screen can be seen (a frame is due, a key is to be taken, the
// listing ends or fails), as the entries listed so far would have left it.
// (Printing shows the screen itself when it asks for paper or a new sheet,
// so the printer modes list through list_shown.)
Place list_seen(App& app, storage::RecordNumber first, storage::RecordNumber last) {
    console::Console& c = app.console;
    const form::DeferredLoads deferred(app.form);
    storage::RecordNumber owed = 0;  // listed, not yet shown
    auto show_owed = [&] {
        if (owed == 0) return;
        form::show_deferred_load(app);
        show_listed(app, owed);
        owed = 0;
    };
    try {
        for (storage::RecordNumber n = first; n <= last; ++n) {
            list_entry(app, n);
            owed = n;
            if (c.frame_due()) {
                show_owed();
                c.offer_frame();
            }
            if (!c.key_waiting()) continue;
            show_owed();
            if (listing_stopped(app)) return Place::search_screen;
        }
    } catch (...) {
        show_owed();
        throw;
    }
    show_owed();
    return Place::end_of_listing;
}

// The listing with everything shown as each entry is listed.
Place list_shown(App& app, storage::RecordNumber first, storage::RecordNumber last) {
    for (storage::RecordNumber n = first; n <= last; ++n) {
        list_entry(app, n);
        show_listed(app, n);
        if (listing_stopped(app)) return Place::search_screen;
    }
    return Place::end_of_listing;
}

void range_message(App& app) {
    app.console.write_at(23, 48, "THERE ARE ONLY " + console::number_text(static_cast<double>(app.catalogue.entry_count)) +
                                     " ENTRIES.");
}

// --- the alphabetical listing ---------------------------------------------------------

struct ListingChoice {
    std::uint8_t key;
    std::string_view sorting_by;
};
// F1 index 1 (TYPE), F2 index 2 (DESCRIPTION), F3 index 3 (SOURCE/MFGR).
constexpr std::array<ListingChoice, index::key_index_count> listing_choices{{
    {key::f1, "TITLE..."},
    {key::f2, "SUBJECT... "},
    {key::f3, "DESCRIPTION... "},
}};

Place indexing_required(App& app) {
    console::Console& c = app.console;
    c.clear_page();
    c.move_cursor(5, 10);
    c.write_text("INDEXING IS REQUIRED FOR THIS FUNCTION.", true);
    c.move_cursor(7, 10);
    c.write_text("THE INDEX IS OFF OR THERE IS NO INDEX FOR THE", true);
    c.move_cursor(9, 10);
    c.write_text("SELECTED CATALOG FILE.", true);
    c.move_cursor(10, 10);
    c.write_text("Push any key for menu... ");
    (void)c.wait_key();
    return Place::full_restart;
}

Place no_index_file(App& app) {
    console::Console& c = app.console;
    c.write_at(20, 48, "THERE IS NO INDEX FILE FOR");
    c.write_at(21, 48, "THE SELECTED DATA FILE.");
    c.end_line();
    c.write_at(22, 48, "Push any key for menu... ");
    (void)c.wait_key();
    return Place::full_restart;
}

// The menu until F1, F2 or F3 (the listing index, 1..3) or Escape (0).
int choose_listing_index(App& app) {
    console::Console& c = app.console;
    for (;;) {
        blank_rows(app, 19, 23, 1, 79);
        c.write_at(19, 48, "LIST ALL ENTRIES:");
        c.write_at(21, 48, "F1 - Alphabetically by Title ");
        c.write_at(22, 48, "F2 - Alphabetically by Subject.");
        c.write_at(23, 48, "F3 - Alphabetically by Descrip");
        const std::string k = c.next_key();
        if (console::first_code(k) == key::escape) return 0;
        for (std::size_t i = 0; i < listing_choices.size(); ++i)
            if (console::is_key(k, listing_choices[i].key)) return static_cast<int>(i) + 1;
    }
}

index::Handle listing_handle(const App& app) {
    return app.index_handles[static_cast<std::size_t>(app.search.listing_index - 1)];
}

void listing_header(App& app) {
    static constexpr std::array<std::string_view, 3> lines{"ALPHABETICAL LISTING OF ALL ENTRIES", "", ""};
    const OutputMode mode = app.search.output_mode;
    if (app::is_printer_mode(mode)) {
        for (std::string_view line : lines) app.printer.print_line(line);
    } else if (app::is_disk_mode(mode)) {
        for (std::string_view line : lines) app.files.write_report_line(line);
    } else {
        return;
    }
    app.search.page_line_count = static_cast<std::int16_t>(lines.size());
}

Place run_alpha_listing(App& app) {
    console::Console& c = app.console;
    app::SearchState& s = app.search;
    app.form.clear_painted();
    app.normal_colours();
    if (!app.index_on) return indexing_required(app);
    if (auto elsewhere = app::open_indexes(app)) return *elsewhere;

    s.listing_index = choose_listing_index(app);
    if (s.listing_index == 0) return Place::full_restart;
    app.form.form_mode = app::FormMode::alpha_gather;
    gather_criteria(app);

    c.blank(25, 1, 79);
    blank_rows(app, 19, 23, 47, 32);
    c.show_cursor(true);
    c.write_at(22, 48,
               "SORTING BY " + std::string(listing_choices[static_cast<std::size_t>(s.listing_index - 1)].sorting_by));

    const index::Handle handle = listing_handle(app);
    s.last_index = handle;
    s.cursor_key.clear();
    s.cursor_record = 0;  // stays 0 when the index gives no first entry
    std::string first_key;
    std::int64_t first_record = 0;
    const int code = app.index_store.index_seek(handle, first_key, first_record, -2);
    if (code == index::code::not_open) return no_index_file(app);
    if (code == index::code::ok) {
        s.cursor_key = first_key;
        s.cursor_record = first_record;
    }

    const app::Criterion& own = s.criteria_set[s.listing_index];
    if (own.in_force && seek_criterion(app, s.listing_index, own.text) != index::code::ok) {
        app.index_on = false;
        c.write_at(22, 1, "NOT FOUND IN INDEX.  Push any key... ");
        (void)c.wait_key();
        return Place::reset_search_screen;
    }

    app.form.form_mode = app::FormMode::alpha_listing;
    listing_header(app);
    s.listing_at_end = false;
    s.next_known = false;
    return run_search(app, go(Step::show_listed_entry));
}

}  // namespace

Place list_range(App& app) {
    console::Console& c = app.console;
    const double count = static_cast<double>(app.catalogue.entry_count);
    double start = 0;
    for (;;) {
        start_listing(app);
        c.write_at(20, 48, "Entry # to start with: ");
        const std::optional<double> typed = read_entry_number(app);
        if (!typed) return Place::full_restart;
        start = *typed;
        if (start >= 1 && start <= count) break;
        range_message(app);
    }
    double end = 0;
    for (;;) {
        c.blank(22, 48, 30);
        c.write_at(22, 48, "Entry # to end with: ");
        const std::optional<double> typed = read_entry_number(app);
        if (!typed) return Place::full_restart;
        end = *typed;
        if (end >= start && end <= count) break;
        range_message(app);
    }
    if (auto gave_up = clear_for_listing(app)) return *gave_up;

    app.form.clear_painted();
    app.normal_colours();
    // The whole entry numbers from the first to the last.
    const auto first = static_cast<storage::RecordNumber>(std::ceil(start));
    const auto last = static_cast<storage::RecordNumber>(std::floor(end));
    if (app::is_printer_mode(app.search.output_mode)) return list_shown(app, first, last);
    return list_seen(app, first, last);
}

Place alpha_listing(App& app) {
    start_listing(app);
    if (auto gave_up = clear_for_listing(app)) return *gave_up;
    return run_alpha_listing(app);
}

Place end_of_listing(App& app) {
    console::Console& c = app.console;
    blank_rows(app, 14, 15, 48, 30);
    c.write_at(16, 48, "END OF LISTING");
    c.write_at(17, 48, "Push any key to continue... ");
    app.form.running_total = 0;
    (void)c.wait_key();
    return Place::reset_search_screen;
}

// --- the listing's steps ----------------------------------------------------------------

Flow show_listed_entry(App& app) {
    const std::string k = poll_seen(app);
    if (console::is_key(k, key::f9) || console::first_code(k) == key::escape) return leave(Place::search_screen);
    if (app.search.cursor_record <= 0) {
        show_owed_delivery(app);
        app.console.write_at(1, 60, "NO ENTRY          ");
        return go(Step::next_listed_entry);
    }
    app.search.scan_entry = app.search.cursor_record;
    return go(Step::deliver_match);
}

Flow next_listed_entry(App& app) {
    app::SearchState& s = app.search;
    if (s.listing_at_end) return leave(Place::end_of_search);
    // The cursor's own key and record: the store leaves them as they were
    // when it fails.
    std::string& key = s.cursor_key;
    std::int64_t& record = s.cursor_record;
    const int code = next_walked_entry(app, listing_handle(app), key, record, [](std::string_view) { return true; });
    if (code == index::code::no_entry) return leave(Place::end_of_search);
    if (code != index::code::ok) {
        // The index cannot be read on: the listing ends here, with its total,
        // rather than showing the same entry again and again.
        show_owed_delivery(app);
        app.console.move_cursor(21, 48);
        app.console.write_text("INDEXING ERROR CODE ");
        app.console.write_number(code);
        return leave(Place::end_of_search);
    }
    return go(Step::show_listed_entry);
}

void remember_next_listed(App& app) {
    app::SearchState& s = app.search;
    s.next_known = true;
    if (s.listing_at_end) {
        s.next_exists = false;
        return;
    }
    const index::Handle handle = listing_handle(app);
    std::string key = s.cursor_key;
    std::int64_t record = s.cursor_record;
    const int code = app.index_store.index_seek(handle, key, record, 1);
    if (code != index::code::ok && code != index::code::no_entry) {
        s.next_known = false;
        return;
    }
    s.next_exists = code == index::code::ok;
    s.next_key = key;
    s.next_record = record;
    // Back onto the shown entry (from after the last: onto the last).
    std::string back_key;
    std::int64_t back_record = 0;
    (void)app.index_store.index_seek(handle, back_key, back_record, -1);
}

void keep_listing_place(App& app) {
    app::SearchState& s = app.search;
    if (!s.next_known) return;
    if (!s.next_exists) {
        s.listing_at_end = true;
        return;
    }
    const index::Handle handle = listing_handle(app);
    std::string key = s.next_key;
    std::int64_t record = 0;
    int code = app.index_store.index_seek(handle, key, record, 0);
    // Among equal keys, the entry that came next.
    while (code == index::code::ok && key == s.next_key && record != s.next_record)
        code = app.index_store.index_seek(handle, key, record, 1);
    const bool found = code == index::code::ok && key == s.next_key && record == s.next_record;
    if (!found) {
        // Not among its equals: the first of them follows, so none is missed.
        key = s.next_key;
        if (app.index_store.index_seek(handle, key, record, 0) != index::code::ok) return;
    }
    std::string back_key;
    std::int64_t back_record = 0;
    (void)app.index_store.index_seek(handle, back_key, back_record, -1);
}

}  // namespace velm::search
