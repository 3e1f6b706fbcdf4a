/*
 * Draws the common parts of the utility screens, reads their answers and takes the locks their
 * functions need. The helpers work on the shared Utility object: they write to its console, read
 * its catalogue facts, and leave a message or a held lock in it for later code. Painting a title
 * clears the page, so it has to come before anything else on a screen. Functions that write must
 * get true from hold_catalogue first, while functions that only read keep the result of
 * hold_for_reading for as long as they read.
 */
#include "utility/screens/screen_parts.hpp"

#include <algorithm>
#include <cmath>

#include "console/keys.hpp"
#include "platform/blank_padding.hpp"
#include "platform/cp437.hpp"
#include "screens/catalogue_in_use.hpp"
#include "screens/file_errors.hpp"
#include "errors/failure.hpp"
#include "utility/jobs/import_csv.hpp"
#include "utility/jobs/backups.hpp"
#include "utility/jobs/catalogue_access.hpp"
#include "utility/jobs/report_text.hpp"

namespace velm::utility {

namespace {
constexpr int title_width = 75;
// These three are code page 437 codes above 127, hence the casts: they do not fit a signed char as
// plain integers.
constexpr char dark_shade = static_cast<char>(178);
constexpr char full_block = static_cast<char>(219);
constexpr char light_shade = static_cast<char>(176);
}  // namespace

void paint_title(Utility& u, std::string_view title) {
    u.normal_colours();
    u.console.clear_page();
    // A title of 22 characters gives a text of 26, then 24 shades on the left and 25 on the right:
    // the odd cell goes right. The title may have at most 71 characters, since the subtraction is
    // unsigned and would wrap.
    const std::string text = "  " + std::string(title) + "  ";
    const std::size_t left = (title_width - text.size()) / 2;
    const std::size_t right = title_width - text.size() - left;
    u.console.write_at(1, 1, std::string(left, dark_shade) + text + std::string(right, dark_shade));
}

// Only the cells under the labels are written, so an older, longer label stays visible unless the
// new text is padded with blanks. The normal colours are set again for whatever the caller writes
// next.
void paint_key_line(Utility& u, std::initializer_list<KeyLabel> labels) {
    u.reverse_colours();
    for (const KeyLabel& l : labels) u.console.write_at(25, l.column, l.text);
    u.normal_colours();
}

void paint_progress(Utility& u, int row, int col, int width, double fraction) {
    // The clamp keeps the filled cells within the width and the percentage within 0 to 100, on
    // which the unsigned lengths below depend. Half of 55 cells gives 27 full blocks, 28 light
    // ones and 50%; rounding down means that 100% appears only when the fraction reaches 1.
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int filled = static_cast<int>(std::floor(fraction * width));
    std::string bar(static_cast<std::size_t>(filled), full_block);
    bar.append(static_cast<std::size_t>(width - filled), light_shade);
    const int percent = static_cast<int>(std::floor(fraction * 100));
    std::string text = std::to_string(percent) + "%";
    text.insert(0, 5 - text.size(), ' ');
    u.console.write_at(row, col, bar + text);
}

void paint_bar(Utility& u, double fraction) { paint_progress(u, bar_row, bar_column, bar_width, fraction); }

// The callback holds a reference to u, so it must not outlive it. It paints before it polls, so
// the bar also shows the share at which Esc was typed.
std::function<bool(double)> stoppable_bar(Utility& u) {
    return [&u](double fraction) {
        paint_bar(u, fraction);
        return !console::is_key(u.console.poll_key(), console::key::escape);
    };
}

bool ask_yes_no(Utility& u, int row, int col, std::string_view question) {
    u.console.write_at(row, col, question);
    u.console.show_cursor(true);
    for (;;) {
        const std::string k = u.console.next_key();
        const std::uint8_t code = console::first_code(k);
        // The size test keeps out longer key strings whose first code merely happens to be that of
        // a letter.
        if (k.size() == 1 && (code == 'Y' || code == 'y')) {
            u.console.write_text("Y");
            return true;
        }
        if (k.size() == 1 && (code == 'N' || code == 'n' || code == console::key::escape)) {
            // F10 gives Escape then Enter: its Enter is not another answer.
            if (code == console::key::escape) u.console.discard_key();
            u.console.write_text("N");
            return false;
        }
        u.console.beep();
    }
}

void wait_for_any_key(Utility& u, int row, int col, std::string_view prompt) {
    u.console.write_at(row, col, prompt);
    (void)u.console.wait_key();
    u.console.discard_key();  // the Enter of an F10
}

void paint_catalogue_line(Utility& u, int row) {
    const CatalogueFacts& f = u.facts;
    u.console.write_at(row, 4, "CATALOG: " + f.names.base_name);
    u.console.write_at(row, 30, "LEVEL: " + std::string(storage::level_name(f.parameters.level)));
    const double count = f.parameters.entry_count;
    // The count is stored as a double. The range test comes before the cast because converting a
    // negative or huge value to an unsigned integer is undefined; a NaN fails both comparisons and
    // shows as a question mark too.
    u.console.write_at(row, 54, "ENTRIES: " + (count >= 0 && count < 1e15 ? grouped(static_cast<std::uint64_t>(count)) : std::string("?")));
}

int write_wrapped(Utility& u, int row, int col, std::string_view text, int width) {
    int rows = 0;
    while (!text.empty()) {
        std::string_view line = text.substr(0, static_cast<std::size_t>(width));
        // Only a rest that is too long is broken, at the last blank within the width; a word
        // longer than the width is cut there. With width 10, PRINT THE FILE becomes PRINT THE and
        // FILE. Widths count bytes, so the text must have one byte a column, and the width must be
        // at least 1 for the loop to advance.
        if (line.size() < text.size()) {
            const std::size_t blank = line.rfind(' ');
            if (blank != std::string_view::npos && blank > 0) line = line.substr(0, blank);
        }
        u.console.write_at(row + rows++, col, line);
        text.remove_prefix(line.size());
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
    return rows;
}

std::optional<std::string> ask_file_name(Utility& u, int row, int col, std::string_view prompt, const std::string& offered) {
    u.console.write_at(row, col, prompt);
    u.console.move_cursor(row + 1, col, true);
    const std::optional<std::string> typed = u.console.read_line();
    if (!typed) return std::nullopt;
    // Blanks alone count as a bare Enter. The offered name is returned as it stands, being a host
    // path already, while typed text still has to be converted from the screen's code page.
    const std::string_view text = platform::without_outer_blanks(*typed);
    if (text.empty()) return offered;
    return cp437::to_utf8(text);
}

std::string shown(std::string_view utf8) {
    std::uint64_t replaced = 0;
    return typed_text(utf8, replaced);
}

bool host_file_exists(platform::FileSystem& fs, const std::string& path) {
    try {
        // The opened file is dropped at once. A file that exists but cannot be opened also gives
        // false.
        fs.open_path(path, platform::OpenMode::read_only);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

std::string offered_csv_name(const Utility& u) {
    std::string base = u.facts.names.base_name;
    // A drive prefix is no part of the file name: B:GAMES is offered as GAMES.CSV.
    if (base.size() >= 2 && base[1] == ':') base.erase(0, 2);
    return cp437::to_utf8(upper(base)) + ".CSV";
}

bool hold_catalogue(Utility& u) {
    // The lock stays in u after the call, so a second call returns here without trying again.
    if (u.lock) return true;
    u.lock = u.fs.try_lock(u.facts.names.lock);
    if (!u.lock) {
        screens::show_catalogue_in_use(u.console, u.colours, u.facts.names.base_name, screens::InUseOffer::back);
        u.console.discard_key();  // the Enter of an F10
        return false;
    }
    // Checked only once the lock is held, because finishing a restore changes the catalogue's
    // files. The facts and index inspections read before that no longer hold and are renewed.
    if (finish_cut_short_restore(u.fs, u.facts) == CutShortRestore::finished) {
        u.facts = read_catalogue_facts(u.fs);
        u.index_inspections.forget();
    }
    return true;
}

std::optional<std::unique_ptr<platform::Lock>> hold_for_reading(Utility& u) {
    // An optional that holds a null pointer means there is nothing to lock, which differs from an
    // empty optional, the refusal. Callers must therefore test the optional and not the pointer
    // inside it.
    if (u.lock) return std::unique_ptr<platform::Lock>{};
    std::optional<CatalogueRead> read = utility::hold_for_reading(u.fs, u.facts);
    if (!read) {
        u.message = "THE CATALOG IS BEING CHANGED IN ANOTHER WINDOW. TRY AGAIN IN A MOMENT.";
        return std::nullopt;
    }
    return std::move(read->reading);
}

void show_file_error(Utility& u, int number, std::string_view consequence) {
    u.normal_colours();
    screens::write_error_header(u.console, number);
    u.console.move_cursor(8, 1);
    for (std::string_view line : screens::error_message(number)) u.console.write_text(line, true);
    if (!consequence.empty()) u.console.write_at(12, 1, consequence);
    // The key is awaited here, so callers can return to the menu straight after the call.
    wait_for_any_key(u, 16, 1);
}

}  // namespace velm::utility
