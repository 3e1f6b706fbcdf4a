#include "search/search.hpp"

#include "console/keys.hpp"
#include "console/pictures.hpp"
#include "form/entry_records.hpp"
#include "form/form_layout.hpp"
#include "search/criteria.hpp"
#include "search/indexed_search.hpp"
#include "search/listings.hpp"
#include "search/read_ahead.hpp"
#include "search/reports.hpp"
#include "search/search_flow.hpp"

namespace velm::search {

using app::App;
using app::FormMode;
using app::OutputMode;
using app::Place;
namespace key = console::key;

namespace {

struct StepRole {
    Step step;
    Flow (*run)(App&);
    // The step may run while a delivered match's showing waits: it writes
    // nothing on its way from one match to the next, and shows what is owed
    // itself before it writes anything else. Before any other step the
    // owed showing is drawn.
    bool runs_unseen;
};

// What runs each step, in the order of Step.
constexpr StepRole steps[] = {
    {Step::sequential_scan, sequential_scan, false},
    {Step::scan_current, scan_current, false},
    {Step::pass_over_entries, pass_over_entries, false},
    {Step::examine_entry, examine_entry, true},
    {Step::deliver_match, deliver_match, true},
    {Step::continue_search, continue_search, true},
    {Step::continue_search_backwards, continue_search_backwards, true},
    {Step::next_sequential_entry, next_sequential_entry, false},
    {Step::next_index_match, next_index_match, true},
    {Step::previous_index_match, previous_index_match, true},
    {Step::show_listed_entry, show_listed_entry, true},
    {Step::next_listed_entry, next_listed_entry, true},
};

constexpr bool steps_in_order() {
    std::size_t i = 0;
    for (const StepRole& r : steps)
        if (static_cast<std::size_t>(r.step) != i++) return false;
    return i == static_cast<std::size_t>(Step::count_);
}
static_assert(steps_in_order());

void show_page_one(App& app) {
    if (!app.single_page_mode) app.console.select_pages(1, 1);
}

// A candidate that fails goes on in the direction the search goes.
Flow rejected(App& app) {
    return go(app.search.backwards ? Step::continue_search_backwards : Step::continue_search);
}

// The number of the entry being examined, at row 1, column 68.
void show_scan_entry(App& app, storage::RecordNumber n) {
    app.console.write_at(1, 68, console::format_picture("#########,", static_cast<double>(n)));
}

// The criteria tests of an entry in use, given its main record: criteria 1
// to 6 on it, then above COLLECTOR level those of page 2 on its advanced
// record (read whatever is asked for), above ADVANCED those of page 3 on its
// insurance record. False at the first criterion that fails.
bool candidate_passes(App& app, std::span<const std::byte> main) {
    const storage::RecordNumber n = app.search.scan_entry;
    if (!criteria_pass(app, 1, 6, main)) return false;
    if (app.level() > 2) {
        storage::RecordFile& advanced = app.files.advanced_file();
        advanced.read(n);
        if (!criteria_pass(app, 7, 15, advanced.record().bytes())) return false;
    }
    if (app.level() > 4) {
        // Slot 3 holds the insurance file unless something needed another
        // of its files since: a scan keeps it open.
        storage::RecordFile& insurance = app.files.keep_insurance_file();
        insurance.read(n);
        if (!criteria_pass(app, 16, app::criterion_count, insurance.record().bytes())) return false;
    }
    return true;
}

std::int16_t status_of(std::span<const std::byte> main) {
    return storage::decode_integer(main.subspan(storage::EntryRecord::status.offset).first<storage::integer_width>());
}

// A candidate that passed every criterion in force is a match; when nothing
// was asked for, the search ends at the first entry in use.
Flow accept_candidate(App& app) {
    if (!app.search.criterion_tested) return leave(Place::search_screen);
    return go(Step::deliver_match);
}

// The output prepared by mode: the report file asked for and its header
// written, the header printed, or the page count started.
std::optional<Place> prepare_output(App& app) {
    const OutputMode mode = app.search.output_mode;
    if (app::is_disk_mode(mode)) {
        if (auto gave_up = ask_report_file(app)) return gave_up;
        write_search_header(app);
    } else if (app::is_printer_mode(mode)) {
        print_search_header(app);
    } else {
        app.search.page_line_count = 0;
    }
    return std::nullopt;
}

// F6 and F8 from their second step on.
Place begin_search(App& app) {
    console::Console& c = app.console;
    c.write_at(16, 48, "SEARCH IN PROGRESS     ");
    c.blank(17, 48, 30);
    app.form.form_mode = FormMode::search_result;

    const std::string k = c.poll_key();
    if (console::is_key(k, key::escape)) {
        c.discard_key();  // the Enter of an F10 must not choose a menu item
        return Place::main_menu;
    }
    if (console::is_key(k, key::f9)) {
        std::string first_key;
        std::int64_t record = 0;
        (void)app.index_store.index_seek(app.search.last_index, first_key, record, -2);
        return Place::reset_search_screen;
    }

    for (int row = 20; row <= 23; ++row) c.blank(row, 1, 79);
    if (app.level() > 2) {
        app.reverse_colours();
        c.write_at(20, 50, " PgDn - NEXT PAGE   ");
        app.normal_colours();
    }
    gather_criteria(app);
    if (auto gave_up = prepare_output(app)) return *gave_up;
    app.search.backwards = false;
    if (app.index_on && app.search.criteria_set.key_in_force()) return run_search(app, begin_indexed_search(app));
    return run_search(app, go(Step::sequential_scan));
}

// Step 1 of going on: the state line says so.
void show_searching(App& app) {
    console::Console& c = app.console;
    app.normal_colours();
    c.blank(16, 48, 30);
    c.blank(17, 48, 30);
    c.show_cursor(false);
    c.write_at(16, 48, "SEARCHING...        ");
}

// What delivering a match shows besides its load: the state lines and the
// keys a shown match takes.
void show_delivery_lines(App& app) {
    console::Console& c = app.console;
    app.normal_colours();
    c.blank(21, 1, 40);
    c.blank(25, 1, 66);
    c.blank(14, 48, 30);
    c.blank(15, 48, 30);
    app.reverse_colours();
    c.write_at(25, 1, " F1 - SEARCH AGAIN ");
    c.write_at(25, 49, " F9 - END SEARCH ");
    c.write_at(25, 27, " F5 - SAVE CHANGES ");
    app.normal_colours();
    c.show_cursor(true);
    c.blank(16, 48, 30);
    c.blank(17, 48, 30);
}

// A match written to the report file, after it the cursor hidden and its
// number at row 1.
void show_written(App& app, storage::RecordNumber n) {
    app.console.show_cursor(false);
    form::write_entry_number(app, n);
}

// A match in a disk mode: written to the report file while its showing
// waits (see show_owed_delivery).
void deliver_unseen(App& app) {
    app::SearchState& s = app.search;
    s.delivery_owed = s.scan_entry;
    s.delivery_written = false;
    s.searching_owed = false;
    const form::DeferredLoads unseen(app.form);
    write_entry(app);
    s.delivery_written = true;
}

}  // namespace

void show_owed_delivery(App& app) {
    app::SearchState& s = app.search;
    if (s.delivery_owed == 0) return;
    const storage::RecordNumber n = s.delivery_owed;
    s.delivery_owed = 0;
    show_delivery_lines(app);
    form::show_deferred_load(app);
    if (s.delivery_written) show_written(app, n);
    if (s.searching_owed) show_searching(app);
    s.searching_owed = false;
}

std::string poll_seen(App& app) {
    console::Console& c = app.console;
    if (app.search.delivery_owed) {
        if (!c.frame_due() && !c.key_waiting()) return {};
        show_owed_delivery(app);
    }
    return c.poll_key();
}

Place run_search(App& app, Flow flow) {
    try {
        while (!flow.place()) {
            const StepRole& role = steps[static_cast<std::size_t>(flow.step())];
            if (!role.runs_unseen) show_owed_delivery(app);
            flow = role.run(app);
        }
    } catch (...) {
        end_read_ahead(app);
        try {
            show_owed_delivery(app);
        } catch (...) {  // the failure that stopped the search is the one to report
        }
        throw;
    }
    end_read_ahead(app);
    show_owed_delivery(app);
    return *flow.place();
}

// --- the steps ------------------------------------------------------------------

Flow sequential_scan(App& app) {
    console::Console& c = app.console;
    c.blank(25, 1, 67);
    app.reverse_colours();
    c.write_at(25, 1, " F8 - PAUSE ");
    c.set_colours(app.colours.foreground, app.colours.background, 0);
    c.write_at(3, 63, "SEQUENTIAL SEARCH");
    app.search.scan_end = app.catalogue.entry_count;
    app.search.scan_entry = 1;
    app.search.criterion_tested = false;
    return go(Step::scan_current);
}

Flow scan_current(App& app) {
    app::SearchState& s = app.search;
    if (s.scan_entry > s.scan_end) return leave(Place::end_of_search);
    storage::RecordFile& main = app.files.main_file();
    main.read(s.scan_entry);
    app.console.show_cursor(false);
    show_scan_entry(app, s.scan_entry);
    if (app.form.form_mode != FormMode::deleted_search) return go(Step::examine_entry);
    if (main.record().integer(storage::EntryRecord::status) != storage::entry_status::deleted)
        return go(Step::continue_search);
    s.criterion_tested = true;
    return go(Step::deliver_match);
}

Flow examine_entry(App& app) {
    console::Console& c = app.console;
    app::SearchState& s = app.search;
    const storage::RecordBuffer& main = app.files.main_file().record();
    s.criterion_tested = false;
    if (main.integer(storage::EntryRecord::status) != storage::entry_status::in_use) return rejected(app);

    for (;;) {
        const std::string k = poll_seen(app);
        if (console::is_key(k, key::f9)) return leave(Place::search_screen);
        if (console::first_code(k) == key::escape) return leave(Place::full_restart);
        if (!console::is_key(k, key::f8)) break;
        c.write_at(25, 25, "Push any key... ");
        (void)c.wait_key();
        c.blank(25, 25, 16);
    }

    if (!candidate_passes(app, main.bytes())) return rejected(app);
    return accept_candidate(app);
}

// Passing over an entry that comes to nothing changes the screen only in its
// counter: the state lines, the colours and the hidden cursor are those that
// continue_search has just written. So the entries after it are looked at
// here in a row, each read (in place, not into the record buffer), polled
// for (an entry in use) and tested as the ordinary steps would, with the
// counter written only when a frame is due, and the first entry that asks
// for more goes on through them: a key waiting (examine_entry takes it), a
// deleted entry found, the end of the scan at scan_current; a match at its
// delivery. The counter and the main record buffer then hold the entry
// before it (a match: the match), or on a failure the entry last read, as
// the ordinary steps would have them.
Flow pass_over_entries(App& app) {
    console::Console& c = app.console;
    app::SearchState& s = app.search;
    const bool deleted_search = app.form.form_mode == FormMode::deleted_search;
    if (!deleted_search && app.form.form_mode != FormMode::search_result) return go(Step::scan_current);
    storage::RecordFile& main = app.files.main_file();
    const RecordCriteria main_criteria(s.criteria_set, 1, 6);
    const storage::RecordNumber first = s.scan_entry;
    storage::RecordNumber read = first - 1;  // the main record last read
    storage::RecordNumber shown = read;      // the counter on the page
    // What the ordinary steps would have left had they read up to `read`
    // (the record buffer only when no step reads anew at once).
    auto catch_up = [&](bool fill_buffer) {
        if (shown != read) show_scan_entry(app, read);
        shown = read;
        if (fill_buffer && read >= first) main.read(read);
    };
    try {
        for (;; ++s.scan_entry) {
            if (s.scan_entry > s.scan_end) break;
            const std::span<const std::byte> record = main.peek(s.scan_entry);
            read = s.scan_entry;
            if (c.frame_due()) {
                if (shown != read) show_scan_entry(app, read);
                shown = read;
                c.offer_frame();
            }
            const int status = status_of(record);
            if (deleted_search) {
                if (status == storage::entry_status::deleted) break;
                continue;
            }
            if (status != storage::entry_status::in_use) continue;
            if (c.key_waiting()) break;
            if (!main_criteria.pass(record)) continue;  // what candidate_passes would find first
            s.criterion_tested = false;
            if (candidate_passes(app, record)) {
                catch_up(true);
                return accept_candidate(app);
            }
        }
    } catch (...) {
        try {
            catch_up(true);
        } catch (...) {  // the failure that stopped the scan is the one to report
        }
        throw;
    }
    // scan_current reads this entry (again) and shows it, or ends the scan.
    read = s.scan_entry - 1;
    catch_up(s.scan_entry > s.scan_end);
    s.criterion_tested = false;
    return go(Step::scan_current);
}

// In the disk modes a match goes to the report file, and what its delivery
// shows is the same for every match but for the entry: it is drawn only when
// it can be seen (a frame is due, a key is to be read, the search writes
// anything else or leaves), as the matches delivered so far would have left
// the screen. In the other modes it is shown at once: on the form, or while
// the printer may stop for paper.
Flow deliver_match(App& app) {
    show_page_one(app);
    app.form.form_page = 1;
    app.catalogue.current_entry = app.search.scan_entry;
    const OutputMode mode = app.search.output_mode;
    if (app::is_disk_mode(mode)) {
        deliver_unseen(app);
        return go(Step::continue_search);
    }
    show_owed_delivery(app);
    show_delivery_lines(app);
    if (!app::is_printer_mode(mode)) {
        if (app.form.form_mode == FormMode::alpha_listing) remember_next_listed(app);
        return leave(Place::show_match);
    }
    print_entry(app);
    show_written(app, app.search.scan_entry);
    return go(Step::continue_search);
}

Flow continue_search(App& app) {
    if (app.search.delivery_owed) app.search.searching_owed = true;
    else show_searching(app);
    app.search.backwards = false;
    if (!app.index_on) return go(Step::next_sequential_entry);
    if (app.form.form_mode == FormMode::alpha_listing) return go(Step::next_listed_entry);
    if (app.search.criteria_set.key_in_force()) return go(Step::next_index_match);
    return go(Step::next_sequential_entry);
}

Flow continue_search_backwards(App& app) {
    if (app.search.delivery_owed) app.search.searching_owed = true;
    else show_searching(app);
    app.search.backwards = true;
    if (app.index_on && app.search.criteria_set.key_in_force()) return go(Step::previous_index_match);
    return go(Step::next_sequential_entry);  // a sequential search cannot go back
}

Flow next_sequential_entry(App& app) {
    app.search.criterion_tested = false;
    ++app.search.scan_entry;
    return go(Step::pass_over_entries);
}

// --- the places ---------------------------------------------------------------------

Place start_search(App& app) { return begin_search(app); }

Place start_non_indexed_search(App& app) {
    app.index_on = false;  // until the print/search screen opens again
    return begin_search(app);
}

Place find_deleted(App& app) {
    app.index_on = false;
    app.form.form_mode = FormMode::deleted_search;
    app.console.write_at(16, 48, "FINDING DELETED ENTRIES ");
    app.console.blank(17, 48, 30);
    app.search.backwards = false;
    return run_search(app, go(Step::sequential_scan));
}

Place search_again(App& app) { return run_search(app, go(Step::continue_search)); }

Place search_again_backwards(App& app) { return run_search(app, go(Step::continue_search_backwards)); }

Place end_of_search(App& app) {
    console::Console& c = app.console;
    c.discard_key();
    c.blank(1, 68, 11);
    for (int row : {17, 18, 16}) c.blank(row, 48, 30);
    c.show_cursor(true);
    c.write_at(18, 48, "NO OTHER MATCHES FOUND");
    c.write_at(19, 48, console::format_picture("TOTAL VALUE: $#######,.##", app.form.running_total));
    c.blank(20, 48, 30);
    c.write_at(20, 48, "Push any key... ");
    finish_report(app);
    app.form.running_total = 0;
    (void)c.wait_key();
    return Place::reset_search_screen;
}

Place result_saved(App& app) {
    if (app.form.form_mode == FormMode::alpha_listing) {
        keep_listing_place(app);
        return run_search(app, go(Step::deliver_match));
    }
    restore_index_position(app);
    return Place::show_match;
}

}  // namespace velm::search
