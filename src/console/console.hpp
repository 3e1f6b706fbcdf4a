#pragma once
// The PC text console as the program sees it: four pages of 80x25 cells, each
// a code page 437 character and a colour attribute, a cursor per page, the
// current colours, and the key queue with the function-key map. It is plain
// memory: writing costs no terminal output. A Backend shows the visible page
// when the program waits for a key (and now and then while work runs) and
// delivers the keys.
//
// Rows 1..25 and columns 1..80 count from 1. Rows 1..24 are the text area
// that scrolls; row 25, the function-key line, never scrolls.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/backend.hpp"
#include "console/keys.hpp"

namespace velm::console {

inline constexpr int screen_rows = 25;
inline constexpr int screen_columns = 80;
inline constexpr int text_area_rows = 24;
inline constexpr int page_total = 4;
// The longest line read_line takes unless told otherwise, as on the PC.
inline constexpr int longest_line = 255;

// Colour numbers of the PC: 0 black, 1 blue, 2 green, 3 cyan, 4 red,
// 5 magenta, 6 brown, 7 white, 8 grey, 9..15 the bright forms of 1..7;
// a foreground of 16..31 is the colour 16 lower, blinking. A background is
// kept as set (0..31); the terminal shows 16..31 as the colour 16 lower.
struct Attribute {
    std::uint8_t fg = 7;
    std::uint8_t bg = 0;

    bool blinking() const { return fg >= 16; }
    friend bool operator==(const Attribute&, const Attribute&) = default;
};

struct Cell {
    std::uint8_t ch = ' ';
    Attribute attr;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// col is 81 right after a character was written in column 80: the next
// character goes to column 1 of the next row (the wrap waits for it, so that
// filling a row's last column never scrolls). A shown cursor is drawn on
// column 80 then.
struct Cursor {
    int row = 1;
    int col = 1;
    bool shown = false;
    friend bool operator==(const Cursor&, const Cursor&) = default;
};

class Page {
public:
    // The cell at a place; a place outside the screen is taken as the
    // nearest cell on it.
    const Cell& cell(int row, int col) const;

    // The character at a place; 0 outside the screen.
    std::uint8_t char_at(int row, int col) const;
    Attribute attribute_at(int row, int col) const { return cell(row, col).attr; }

    // Code page 437 text of `length` cells from a place, cut at column 80.
    std::string text(int row, int col, int length) const;
    std::string row_text(int row) const { return text(row, 1, screen_columns); }

    // The same as UTF-8 with the PC glyphs.
    std::string text_utf8(int row, int col, int length) const;
    std::string row_utf8(int row) const { return text_utf8(row, 1, screen_columns); }

    // All 25 rows as UTF-8, trailing blanks dropped, one line each: for
    // readable test failures.
    std::string dump() const;

    const Cursor& cursor() const { return cursor_; }

    friend bool operator==(const Page&, const Page&) = default;

private:
    friend class Console;
    Cell& at(int row, int col) { return cells_[static_cast<std::size_t>((row - 1) * screen_columns + (col - 1))]; }

    std::array<Cell, screen_rows * screen_columns> cells_{};
    Cursor cursor_;
};

class Console {
public:
    // Page 0 active and visible, white on black, border 0, no function-key
    // map (F1..F10 give 0 and 59..68 until install_function_keys).
    explicit Console(Backend& backend);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // --- pages --------------------------------------------------------------

    // Output goes to the active page, the visible one is shown. Raises
    // Failure{5} for a page outside 0..3, and for any page but 0 on a display
    // with one page (Backend::page_count).
    void select_pages(int active, int visible);
    int active_page() const { return active_; }
    int visible_page() const { return visible_; }
    const Page& page(int n) const;
    const Page& active() const { return pages_[static_cast<std::size_t>(active_)]; }
    const Page& visible() const { return pages_[static_cast<std::size_t>(visible_)]; }

    // --- cursor (of the active page) ---------------------------------------

    // Places the cursor; keeps it shown or hidden as it was. A place outside
    // the screen is taken as the nearest one on it.
    void move_cursor(int row, int col);
    void move_cursor(int row, int col, bool shown);
    void show_cursor(bool shown);
    const Cursor& cursor() const { return active().cursor(); }

    // --- colours ------------------------------------------------------------

    // Colours for the following output; a missing background or border is
    // left as it is. Only the low five bits count (four for the border).
    void set_colours(int fg, std::optional<int> bg = std::nullopt, std::optional<int> border = std::nullopt);
    // foreground on background.
    void normal_colours(int foreground, int background, std::optional<int> border = std::nullopt) {
        set_colours(foreground, background, border);
    }
    // background on foreground.
    void reverse_colours(int foreground, int background, std::optional<int> border = std::nullopt) {
        set_colours(background, foreground, border);
    }
    Attribute colours() const { return colours_; }
    int border() const { return border_; }

    // --- output to the active page -----------------------------------------

    // Writes code page 437 text at the cursor in the current colours and
    // advances. Past column 80 the text goes on at column 1 of the next row;
    // an ended line moves to column 1 of the next row. Going on past row 24
    // scrolls rows 1..24 up by one (the new row 24 blank in the current
    // colours); on row 25 it returns to column 1 of row 25 without
    // scrolling. Character 7 sounds the beep and draws nothing; every other
    // code draws its glyph.
    void write_text(std::string_view text, bool end_line = false);
    void end_line() { write_text({}, true); }

    // move_cursor then write_text without ending the line.
    void write_at(int row, int col, std::string_view text);
    // `count` blanks in the current colours from a place; the cursor stands
    // after them.
    void blank(int row, int col, int count);
    // A number without a picture (number_text: " 53 ").
    void write_number(double value);
    // The comma between items of one line: the cursor goes to the next
    // print zone (columns 1, 15, 29, 43, 57, 71) on its row, or past the
    // last one to the next row as an ended line does.
    void next_zone();
    // Writes character 7.
    void beep() { write_text("\a"); }

    // Fills the active page with blanks in the current colours; cursor to
    // row 1, column 1 (shown or hidden as it was).
    void clear_page();

    // The character shown at a place of the active page; 0 outside.
    std::uint8_t char_at(int row, int col) const { return active().char_at(row, col); }

    // How often the beep has sounded.
    int bell_count() const { return bells_; }

    // --- keyboard ---------------------------------------------------------

    // The oldest queued key (see keys.hpp), "" when none; never waits. Loops
    // that do work between polls use it; while they run the visible page is
    // shown at the backend's frame rate.
    std::string poll_key();

    // Waits for the next key and returns it whole: for loops that do nothing
    // but wait (the terminal idles at no CPU cost). Shows the visible page
    // first.
    std::string next_key();

    // Waits for a key and returns one character: the key is taken from the
    // queue whole, and a two-character key gives its first character, 0 (its
    // scan code is not left behind to be read as a letter). F10 gives Escape
    // and leaves its Enter queued.
    std::uint8_t wait_key();

    // Drops one pending key, if any (poll_key with the result ignored).
    void discard_key() { (void)poll_key(); }

    // For loops that look at many pieces of work in a row and write the
    // screen only when it can be seen (a scan passing over entries):
    // key_waiting is the keyboard half of poll_key (a key is fetched when the
    // queue is empty; true when one is queued, which poll_key then takes);
    // frame_due says whether the backend would show the page now, and
    // offer_frame offers it as poll_key does.
    bool key_waiting() {
        if (queue_.empty()) fetch_one_key();
        return !queue_.empty();
    }
    bool frame_due() { return backend_.frame_due(); }
    // A key is queued or the keyboard has one, none taken (Backend::
    // input_pending).
    bool input_pending() { return !queue_.empty() || backend_.input_pending(); }
    void offer_frame() { backend_.present(visible(), false); }

    // Reads a line typed at the cursor, echoed in the current colours, and
    // returns it without the Enter ("" for Enter alone), or nothing when
    // Escape (F10 included) cancelled it; an F10 that cancels is taken whole,
    // its Enter does not stay queued. The line holds at most max_length
    // characters (the caller's own rules judge what it holds); past column
    // 80 it goes on at column 1 of the next row, and past row 24 the text
    // area scrolls as for written text. On row 25, which never scrolls, it
    // ends at column 80.
    // Editing: typed characters are inserted at the cursor; Backspace
    // deletes before it, Del under it; Left, Right, Home and End move in the
    // line. A refused key (the line full, a function key, Tab, a control
    // character, Up, Down, PgUp, PgDn, Ins, an edit past an end) beeps.
    // When it returns the cursor stands right after the typed text, shown
    // or hidden as before; no line is ended.
    std::optional<std::string> read_line(int max_length = longest_line);

    // The function-key map: F1..F7 give 169..175, F8 176, F9 177, F10
    // Escape then Enter.
    void install_function_keys();
    // Gives function key `number` (1..10) a string; each of its characters
    // is queued as a key of its own. An empty string makes the key give
    // nothing. Throws std::out_of_range for another number.
    void assign_function_key(int number, std::string_view text);

    // Shows the visible page now (the program does not wait for a key, but a
    // message must be seen, e.g. before a long pause).
    void present();

private:
    enum class Origin : std::uint8_t { typed, function_first, function_rest };
    struct QueuedKey {
        std::string text;
        Origin origin = Origin::typed;
    };

    Page& active_page_ref() { return pages_[static_cast<std::size_t>(active_)]; }
    Cursor& cursor_ref() { return active_page_ref().cursor_; }
    void put_char(std::uint8_t c);
    void new_line();
    void scroll_text_area();
    void note_output();

    void enqueue(KeyEvent event);
    void fetch_one_key();
    QueuedKey take_key();
    void drop_rest_of_function_key();

    Backend& backend_;
    std::array<Page, page_total> pages_{};
    int active_ = 0;
    int visible_ = 0;
    Attribute colours_{};
    int border_ = 0;
    int bells_ = 0;
    unsigned output_count_ = 0;

    std::deque<QueuedKey> queue_;
    std::array<std::optional<std::string>, 10> function_strings_{};  // none: 0 and 59..68
};

}  // namespace velm::console
