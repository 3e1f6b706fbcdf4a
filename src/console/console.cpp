/*
 * Draws text into in-memory pages and turns backend key events into queued key strings. Output
 * goes to the active page and that page's own cursor, while the backend is handed the visible
 * page, so the two can differ. Column 81 is a stored state meaning that a wrap is pending; it is
 * resolved when the next glyph is written. Keys pass through enqueue into one queue, tagged with
 * their origin, and read_line uses the tags to treat the characters of a function key as one key.
 */
#include "console/console.hpp"

#include <algorithm>
#include <stdexcept>

#include "console/pictures.hpp"
#include "errors/failure.hpp"
#include "platform/blank_padding.hpp"
#include "platform/cp437.hpp"

namespace velm::console {
namespace {

// Must stay in ascending order: next_zone finds its stop by binary search.
constexpr std::array<int, 6> print_zones = {1, 15, 29, 43, 57, 71};

// While work runs without polling the keyboard, the backend is offered the
// screen every so many output calls, so that a counter still moves on it.
constexpr unsigned output_calls_per_offer = 256;

int clamp_row(int row) { return std::clamp(row, 1, screen_rows); }
int clamp_col(int col) { return std::clamp(col, 1, screen_columns); }
bool on_screen(int row, int col) { return row >= 1 && row <= screen_rows && col >= 1 && col <= screen_columns; }

// For 1..9 the code counts up from key::f1, so 5 gives 169 + 5 - 1 = 173. Ten is the one entry of
// two characters, which enqueue later splits into two keys.
std::string function_map_entry(int number) {
    if (number == 10) return {static_cast<char>(key::escape), static_cast<char>(key::enter)};
    return std::string(1, static_cast<char>(key::f1 + number - 1));
}

}  // namespace

// --- Page --------------------------------------------------------------------

const Cell& Page::cell(int row, int col) const {
    // Cells lie row after row, so row 2, column 3 is index 1 * 80 + 2 = 82. Clamping first keeps
    // the index inside the array for any arguments.
    return cells_[static_cast<std::size_t>((clamp_row(row) - 1) * screen_columns + (clamp_col(col) - 1))];
}

// The bounds test has to come first, because cell would answer with the nearest cell's character.
std::uint8_t Page::char_at(int row, int col) const { return on_screen(row, col) ? cell(row, col).ch : 0; }

std::string Page::text(int row, int col, int length) const {
    std::string out;
    if (row < 1 || row > screen_rows) return out;
    // Columns left of 1 use up part of the length instead of shifting the text: column -1 with
    // length 5 gives columns 1..3. Column 78 with length 10 gives 78..80, and a length of 0 or
    // less gives an empty string.
    int first = std::max(col, 1);
    int last = std::min(col + length - 1, screen_columns);
    for (int c = first; c <= last; ++c) out += static_cast<char>(cell(row, c).ch);
    return out;
}

std::string Page::text_utf8(int row, int col, int length) const { return cp437::to_utf8(text(row, col, length)); }

std::string Page::dump() const {
    std::string out;
    for (int r = 1; r <= screen_rows; ++r) {
        std::string line = row_utf8(r);
        // The size here is in UTF-8 bytes, not cells, since the row has already been converted.
        line.resize(platform::without_trailing_blanks(line).size());
        out += line;
        out += '\n';
    }
    return out;
}

// --- Console: pages, cursor, colours ------------------------------------------

Console::Console(Backend& backend) : backend_(backend) {}

void Console::select_pages(int active, int visible) {
    // Page 0 passes without asking the backend. Both numbers are checked before either is stored,
    // so a failure leaves the selection as it was.
    auto valid = [&](int p) { return p >= 0 && p < page_total && (p == 0 || backend_.page_count() > 1); };
    if (!valid(active) || !valid(visible)) throw Failure{error::illegal_function_call};
    active_ = active;
    visible_ = visible;
}

const Page& Console::page(int n) const {
    if (n < 0 || n >= page_total) throw std::out_of_range("console page " + std::to_string(n));
    return pages_[static_cast<std::size_t>(n)];
}

// Clamping to column 80 means a move can never leave the cursor in the waiting state of column 81;
// any pending wrap is cancelled.
void Console::move_cursor(int row, int col) {
    Cursor& c = cursor_ref();
    c.row = clamp_row(row);
    c.col = clamp_col(col);
}

void Console::move_cursor(int row, int col, bool shown) {
    move_cursor(row, col);
    show_cursor(shown);
}

void Console::show_cursor(bool shown) { cursor_ref().shown = shown; }

void Console::set_colours(int fg, std::optional<int> bg, std::optional<int> border) {
    colours_.fg = static_cast<std::uint8_t>(fg & 31);
    if (bg) colours_.bg = static_cast<std::uint8_t>(*bg & 31);
    if (border) border_ = *border & 15;
}

// --- Console: output ------------------------------------------------------------

void Console::write_text(std::string_view text, bool end_line) {
    // A run of characters that stays on the cursor's row is copied in one
    // loop; the bell and the wrap are taken one at a time.
    while (!text.empty()) {
        // Taken before the wrap test, so a beep after a full row neither moves the cursor nor
        // scrolls.
        if (static_cast<std::uint8_t>(text.front()) == key::bell) {
            put_char(key::bell);
            text.remove_prefix(1);
            continue;
        }
        Cursor& cur = cursor_ref();
        // The pending wrap is carried out only now that a glyph needs a cell. It also guarantees a
        // column of 80 or less, so room below is at least 1.
        if (cur.col > screen_columns) new_line();
        // At column 78 this allows 81 - 78 = 3 characters. Staying on one row is what lets out be
        // indexed directly.
        const std::size_t room = std::min(text.size(), static_cast<std::size_t>(screen_columns + 1 - cur.col));
        Cell* out = &active_page_ref().at(cur.row, cur.col);
        const Attribute colours = colours_;
        std::size_t run = 0;
        for (; run < room; ++run) {
            const auto ch = static_cast<std::uint8_t>(text[run]);
            // Leaves the bell for the next pass of the outer loop. The first character is known
            // not to be one, so each pass consumes something.
            if (ch == key::bell) break;
            out[run] = Cell{ch, colours};
        }
        cur.col += static_cast<int>(run);
        text.remove_prefix(run);
    }
    // A text that exactly filled the row left the cursor at column 81, and this single step takes
    // it to the next row; no empty row appears in between.
    if (end_line) new_line();
    note_output();
}

void Console::put_char(std::uint8_t c) {
    if (c == key::bell) {
        ++bells_;
        backend_.ring_bell();
        return;
    }
    Cursor& cur = cursor_ref();
    if (cur.col > screen_columns) new_line();
    active_page_ref().at(cur.row, cur.col) = Cell{c, colours_};
    ++cur.col;
}

// On row 24 the cursor's row does not change; the text moves up beneath it instead.
void Console::new_line() {
    Cursor& cur = cursor_ref();
    cur.col = 1;
    if (cur.row < text_area_rows) ++cur.row;
    else if (cur.row == text_area_rows) scroll_text_area();
    // Row 25 keeps its place: the function-key line never scrolls.
}

// Moves rows 2..24 onto 1..23 and blanks row 24. The ranges overlap, which a forward copy allows
// because the destination starts before the source. No cursor is adjusted here, so callers that
// remember a row must correct it themselves.
void Console::scroll_text_area() {
    Page& p = active_page_ref();
    auto row_start = [&](int row) { return p.cells_.begin() + (row - 1) * screen_columns; };
    std::copy(row_start(2), row_start(text_area_rows + 1), row_start(1));
    std::fill(row_start(text_area_rows), row_start(text_area_rows + 1), Cell{' ', colours_});
}

// Counts calls, not characters: the offers fall on calls 256, 512 and so on, however long each
// text was.
void Console::note_output() {
    if (++output_count_ % output_calls_per_offer == 0) backend_.present(visible(), false);
}

void Console::write_at(int row, int col, std::string_view text) {
    move_cursor(row, col);
    write_text(text);
}

void Console::blank(int row, int col, int count) {
    static const std::string blanks(screen_columns, ' ');
    move_cursor(row, col);
    // Written in pieces of at most one row: 200 becomes 80, 80 and 40. A count of zero or less
    // writes nothing, but the cursor has still moved.
    for (int left = std::max(count, 0); left > 0; left -= screen_columns)
        write_text(std::string_view(blanks).substr(0, static_cast<std::size_t>(std::min(left, screen_columns))));
}

void Console::write_number(double value) { write_text(number_text(value)); }

void Console::next_zone() {
    Cursor& cur = cursor_ref();
    // Looks for a zone strictly beyond the cursor, so column 15 goes on to 29 rather than staying.
    // From 71 up, the waiting column 81 included, there is none left. Cells passed over keep their
    // contents.
    auto zone = std::upper_bound(print_zones.begin(), print_zones.end(), cur.col);
    if (zone == print_zones.end()) new_line();
    else cur.col = *zone;
}

void Console::clear_page() {
    Page& p = active_page_ref();
    // Covers all 25 rows, the function-key line too, unlike scrolling.
    p.cells_.fill(Cell{' ', colours_});
    p.cursor_.row = 1;
    p.cursor_.col = 1;
    note_output();
}

void Console::present() { backend_.present(visible(), true); }

// --- Console: keyboard ------------------------------------------------------------

void Console::install_function_keys() {
    // Replaces any strings set earlier with assign_function_key.
    for (int n = 1; n <= 10; ++n) function_strings_[static_cast<std::size_t>(n - 1)] = function_map_entry(n);
}

void Console::assign_function_key(int number, std::string_view text) {
    if (number < 1 || number > 10) throw std::out_of_range("function key " + std::to_string(number));
    // An empty string is still a value here, which enqueue tells apart from no assignment: the
    // first queues nothing, the second a scan code.
    function_strings_[static_cast<std::size_t>(number - 1)] = std::string(text);
}

void Console::enqueue(KeyEvent event) {
    switch (event.kind) {
    case KeyEvent::Kind::character:
        queue_.push_back({std::string(1, static_cast<char>(event.code)), Origin::typed});
        return;
    case KeyEvent::Kind::extended:
        queue_.push_back({scan_key(event.code), Origin::typed});
        return;
    case KeyEvent::Kind::function: {
        // Checked before the code is used as an index; an event outside 1..10 is dropped.
        if (event.code < 1 || event.code > 10) return;
        const auto& assigned = function_strings_[event.code - 1u];
        if (!assigned) {
            // Without a map F3 is queued as 0 and 59 + 3 - 1 = 61.
            queue_.push_back({scan_key(static_cast<std::uint8_t>(scan::f1 + event.code - 1)), Origin::typed});
            return;
        }
        // Only the first character gets function_first. For an installed F10 the Escape is
        // function_first and the Enter function_rest, so read_line can drop the pair together.
        Origin origin = Origin::function_first;
        for (char c : *assigned) {
            queue_.push_back({std::string(1, c), origin});
            origin = Origin::function_rest;
        }
        return;
    }
    }
}

void Console::fetch_one_key() {
    if (auto event = backend_.read_key()) enqueue(*event);
}

std::string Console::poll_key() {
    // The keyboard is read only once the queue is empty, so the remaining characters of a function
    // key come out before any later key.
    if (queue_.empty()) fetch_one_key();
    backend_.present(visible(), false);
    if (queue_.empty()) return {};
    return take_key().text;
}

Console::QueuedKey Console::take_key() {
    // One fetch may add nothing even when a key was pressed, as with a function key assigned an
    // empty string, hence the loop. The page is presented before each wait so that the user sees
    // the latest output.
    while (queue_.empty()) {
        fetch_one_key();
        if (!queue_.empty()) break;
        backend_.present(visible(), true);
        backend_.wait_for_key(std::nullopt);
    }
    QueuedKey k = std::move(queue_.front());
    queue_.pop_front();
    return k;
}

std::string Console::next_key() { return take_key().text; }

std::uint8_t Console::wait_key() { return first_code(next_key()); }

// Stops at the first entry that is not function_rest, so keys pressed after the function key stay
// queued.
void Console::drop_rest_of_function_key() {
    while (!queue_.empty() && queue_.front().origin == Origin::function_rest) queue_.pop_front();
}

std::optional<std::string> Console::read_line(int max_length) {
    Cursor& cur = cursor_ref();
    if (cur.col > screen_columns) new_line();
    int row = cur.row;  // of the line's start; moves up as the text area scrolls
    const int start = cur.col;
    const bool was_shown = cur.shown;
    // Past column 80 the line goes on at the next row, scrolling the text
    // area below row 24, as written text does; on the function-key line,
    // which never scrolls, it stays on the row.
    const int room = row > text_area_rows ? screen_columns + 1 - start : text_area_rows * screen_columns - (start - 1);
    // Starting at column 11 of the text area, room is 1920 - 10 = 1910; at column 71 of row 25 it
    // is 10. This cap means the line's first row can scroll up to row 1 but never off the screen.
    // A negative max_length counts as 0.
    const auto limit = static_cast<std::size_t>(std::clamp(max_length, 0, room));
    std::string line;
    std::size_t pos = 0;

    // The cell of the line's character i, scrolling to bring it on screen.
    auto cell = [&](std::size_t i) -> Cell& {
        const int offset = start - 1 + static_cast<int>(i);
        int r = row + offset / screen_columns;
        // With the start at row 24, column 79, character 2 has offset 80 and falls on row 25: one
        // scroll brings r back to 24 and the start row to 23. A line begun on row 25 skips the
        // loop.
        for (; r > text_area_rows && row <= text_area_rows; --r, --row) scroll_text_area();
        return active_page_ref().at(r, offset % screen_columns + 1);
    };
    // Rewrites the line from `from` on, blanking what a shorter line left.
    auto redraw = [&](std::size_t from, std::size_t old_length) {
        for (std::size_t i = from; i < std::max(old_length, line.size()); ++i) {
            std::uint8_t c = i < line.size() ? static_cast<std::uint8_t>(line[i]) : ' ';
            cell(i) = Cell{c, colours_};
        }
    };
    // Before character i; right after the last column of a row the cursor
    // waits there (column 81) as it does after written text.
    auto place_cursor = [&](std::size_t at) {
        const int offset = start - 1 + static_cast<int>(at);
        Cursor& c = cursor_ref();
        // Starting at column 1 of row 5, position 80 gives row 5, column 81 rather than row 6,
        // column 1. That also avoids pointing at a row not yet scrolled in. Position 0 is exempt,
        // or an empty line at column 1 would seem to wait.
        const bool waits = at > 0 && offset % screen_columns == 0;
        c.row = row + offset / screen_columns - (waits ? 1 : 0);
        c.col = waits ? screen_columns + 1 : offset % screen_columns + 1;
    };

    cur.shown = true;
    for (;;) {
        // Must precede take_key, which presents the page with its cursor before waiting.
        place_cursor(pos);
        QueuedKey k = take_key();
        bool refused = false;
        // Function keys without a map also arrive in this form and end in the default case, which
        // refuses them.
        if (k.text.size() == 2) {
            switch (last_code(k.text)) {
            case scan::left: refused = pos == 0; if (!refused) --pos; break;
            case scan::right: refused = pos == line.size(); if (!refused) ++pos; break;
            case scan::home: pos = 0; break;
            case scan::end: pos = line.size(); break;
            case scan::del:
                refused = pos == line.size();
                if (!refused) {
                    line.erase(pos, 1);
                    // The line is already one shorter, so + 1 restores the old length: deleting b
                    // from "abcd" rewrites c and d and blanks the fourth cell.
                    redraw(pos, line.size() + 1);
                }
                break;
            default: refused = true;
            }
        } else {
            std::uint8_t c = first_code(k.text);
            // An Enter inside a function key's string does not end the line; it falls through to
            // the skip below.
            if (c == key::enter && k.origin != Origin::function_rest) break;
            if (c == key::escape) {
                if (k.origin == Origin::function_first) drop_rest_of_function_key();
                // Cancelling leaves the echoed text on the screen; only the result is discarded.
                place_cursor(line.size());
                cursor_ref().shown = was_shown;
                return std::nullopt;
            }
            if (k.origin == Origin::function_rest) continue;  // the beep came with the key's first character
            if (c == key::backspace) {
                refused = pos == 0;
                if (!refused) {
                    line.erase(--pos, 1);
                    redraw(pos, line.size() + 1);
                }
            } else if (k.origin != Origin::typed || c < 32 || line.size() >= limit) {
                refused = true;
            } else {
                // Inserting shifts the tail right, so everything from pos on is redrawn; this may
                // scroll the text area and lower row.
                line.insert(pos, 1, static_cast<char>(c));
                redraw(pos, line.size());
                ++pos;
            }
        }
        if (refused) beep();
    }
    // The cursor may be in mid-line when Enter comes, so it is moved behind the last character for
    // whatever the caller writes next.
    place_cursor(line.size());
    cursor_ref().shown = was_shown;
    return line;
}

}  // namespace velm::console
