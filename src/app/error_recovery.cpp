#include "app/error_recovery.hpp"

#include <string_view>

#include "console/keys.hpp"
#include "errors/failure.hpp"
#include "screens/file_errors.hpp"
#include "storage/settings_file.hpp"

namespace velm::app {
namespace {

using console::Console;

using screens::write_error_header;
using screens::write_lines;

// Writes the message lines of an error number, each ended.
void write_message(Console& c, int number) {
    for (std::string_view line : screens::error_message(number)) c.write_text(line, true);
}

// Polls until a key comes; Escape ends the program at once, any other key
// goes to `otherwise`.
Place escape_ends_or(App& app, Place otherwise) {
    const std::string k = app.console.next_key();
    return console::is_key(k, console::key::escape) ? Place::end_program : otherwise;
}

Place start_over_prompt(App& app) {
    app.console.write_at(16, 1, "Push any key to start over... ");
    return escape_ends_or(app, Place::full_restart);
}

// After disk full and device fault: any key, Escape included, starts over.
Place start_over_after_key(App& app) {
    app.console.write_text("Push any key to start over... ");
    (void)app.console.wait_key();
    return Place::full_restart;
}

Place disk_full(App& app) {
    Console& c = app.console;
    c.move_cursor(1, 1);
    for (int row = 1; row <= 6; ++row) c.write_text(std::string(79, ' '), true);
    c.move_cursor(1, 2);
    write_message(c, error::disk_full);
    return start_over_after_key(app);
}

Place device_fault(App& app) {
    Console& c = app.console;
    c.clear_page();
    write_message(c, error::device_fault);
    return start_over_after_key(app);
}

// The number's message at row 8, its last line not ended, then the
// start-over prompt.
Place message_then_start_over(App& app, int number) {
    Console& c = app.console;
    c.move_cursor(8, 1);
    const auto lines = screens::error_message(number);
    for (std::size_t i = 0; i < lines.size(); ++i) c.write_text(lines[i], i + 1 < lines.size());
    return start_over_prompt(app);
}

Place disk_not_ready(App& app) {
    Console& c = app.console;
    c.clear_page();
    write_message(c, error::disk_not_ready);
    write_lines(c, {"", "", "Push F1 to enter a new drive and filename.", "", "Push ESC to exit."});
    for (;;) {
        const std::string k = c.next_key();
        if (console::is_key(k, console::key::escape)) return Place::exit_program;
        if (console::is_key(k, console::key::f1)) return Place::name_selection;
    }
}

Place missing_file_or_drive(App& app) {
    Console& c = app.console;
    c.move_cursor(8, 1);
    write_message(c, error::path_not_found);
    c.end_line();
    c.write_text("Push any key to change filename... ");
    return escape_ends_or(app, Place::name_selection);
}

// File not found: fall back to the default catalogue and start over from the
// page preparation, unless this has happened too often in a row (the count
// lives in form_mode until the main menu clears it).
Place correct_catalogue_name(App& app) {
    auto& mode = app.form.form_mode;
    const int count = static_cast<int>(mode) + 1;
    mode = static_cast<FormMode>(count);
    if (count > most_name_corrections) return start_over_prompt(app);
    app.catalogue_name = std::string(storage::default_catalogue_name);
    app.console.end_line();
    app.console.write_text("Correcting invalid data filename.  Push any key... ");
    (void)app.console.wait_key();
    try {
        storage::store_catalogue_name(app.files, app.catalogue_name);
        app.catalogue_chosen = true;
    } catch (const Failure& f) {
        // The correction itself failed: say so and wait for a key rather
        // than handling the new failure by starting another correction.
        write_error_header(app.console, f.number);
        return start_over_prompt(app);
    }
    return Place::page_preparation;
}

}  // namespace

void show_paper_out(App& app) {
    Console& c = app.console;
    c.discard_key();
    c.discard_key();
    write_error_header(c, error::out_of_paper);
    c.move_cursor(8, 1);
    write_lines(c, {"PRINTER OUT OF PAPER.  LOAD MORE PAPER and", ""});
    c.write_text("push any key to continue... ");
    (void)c.wait_key();
}

Place error_recovery(App& app, int number) {
    Console& c = app.console;
    c.discard_key();
    c.discard_key();
    if (number == error::illegal_function_call && !app.single_page_mode) {
        app.single_page_mode = true;
        return Place::after_pages;
    }
    if (number == error::disk_full) return disk_full(app);
    if (number == error::device_fault) return device_fault(app);

    write_error_header(c, number);
    switch (number) {
        case error::permission_denied:
        case error::disk_media_error:
        case error::bad_file_number: return message_then_start_over(app, number);
        case error::disk_not_ready: return disk_not_ready(app);
        case error::bad_file_name:
        case error::path_file_access_error:
        case error::path_not_found: return missing_file_or_drive(app);
        case error::file_not_found: return correct_catalogue_name(app);
        default: return start_over_prompt(app);
    }
}

}  // namespace velm::app
