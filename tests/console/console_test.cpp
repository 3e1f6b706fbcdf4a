// The console model: writing, wrapping and scrolling, pages, colours.
#include "console/console.hpp"

#include <gtest/gtest.h>

#include "console/scripted_backend.hpp"
#include "errors/failure.hpp"

namespace velm::console {
namespace {

// Pads with spaces to the full screen width, because row_text gives back a whole row. A bare "ABC"
// would never equal it, and padded("") stands for a blank row. Text longer than the width would be
// cut by the resize.
std::string padded(std::string text) {
    text.resize(screen_columns, ' ');
    return text;
}

TEST(Console, StartsOnPageZeroBlankWhiteOnBlack) {
    ScriptedConsole con;
    EXPECT_EQ(con.active_page(), 0);
    EXPECT_EQ(con.visible_page(), 0);
    EXPECT_EQ(con.cursor(), (Cursor{1, 1, false}));
    EXPECT_EQ(con.colours(), (Attribute{7, 0}));
    EXPECT_EQ(con.row_text(1), padded(""));
}

TEST(Console, WriteTextAdvancesAndEndsLines) {
    ScriptedConsole con;
    con.write_text("AB");
    EXPECT_EQ(con.cursor(), (Cursor{1, 3, false}));
    // The second argument ends the line after the text, so the cursor lands on row 2. The end_line
    // that follows then leaves row 2 blank, and "D" goes to row 3.
    con.write_text("C", true);
    EXPECT_EQ(con.cursor(), (Cursor{2, 1, false}));
    con.end_line();
    con.write_text("D");
    EXPECT_EQ(con.row_text(1), padded("ABC"));
    EXPECT_EQ(con.row_text(2), padded(""));
    EXPECT_EQ(con.row_text(3), padded("D"));
}

TEST(Console, TextPastColumn80GoesOnAtTheNextRow) {
    ScriptedConsole con;
    // Columns 75 to 80 take six characters, "012345". The other four start at column 1 of row 6,
    // which leaves the cursor at column 5.
    con.write_at(5, 75, "0123456789");
    EXPECT_EQ(con.text_at(5, 75, 6), "012345");
    EXPECT_EQ(con.text_at(6, 1, 4), "6789");
    EXPECT_EQ(con.cursor().row, 6);
    EXPECT_EQ(con.cursor().col, 5);
}

TEST(Console, FillingColumn80WaitsForTheNextCharacterToWrap) {
    ScriptedConsole con;
    con.write_at(3, 1, std::string(80, 'x'));
    EXPECT_EQ(con.cursor().row, 3);
    // Column 81 is no cell but a waiting state: the row is full, and the move to the next row is
    // put off until another character or a line end needs it.
    EXPECT_EQ(con.cursor().col, 81);
    con.end_line();  // one line end, not two
    EXPECT_EQ(con.cursor().row, 4);
    EXPECT_EQ(con.cursor().col, 1);

    // The function-key line is written up to column 80 without scrolling.
    con.write_at(1, 1, "top");
    // Twelve characters from column 69 end exactly at column 80. Row 1 is checked afterwards
    // because a scroll would have carried "top" away.
    con.write_at(25, 69, " F10 - EXIT ");
    EXPECT_EQ(con.text_at(25, 69, 12), " F10 - EXIT ");
    EXPECT_EQ(con.text_at(1, 1, 3), "top");
}

TEST(Console, EndedLineOnRow24ScrollsRows1To24AndKeepsRow25) {
    ScriptedConsole con;
    // Each row gets its own label, so a shift by one row shows up in the text.
    for (int r = 1; r <= 24; ++r) con.write_at(r, 1, "row " + std::to_string(r));
    con.write_at(25, 1, " F1 - KEYS ");
    // The colours change only after the rows are filled, so finding (1, 2) on row 24 proves that
    // scrolling fills the new row with the current colours and not those of the old text.
    con.set_colours(1, 2);
    con.write_at(24, 10, "!");
    con.end_line();
    EXPECT_EQ(con.text_at(1, 1, 5), "row 2");
    EXPECT_EQ(con.text_at(23, 1, 6), "row 24");
    EXPECT_EQ(con.text_at(23, 10, 1), "!");
    EXPECT_EQ(con.row_text(24), padded(""));
    EXPECT_EQ(con.attribute_at(24, 1), (Attribute{1, 2}));  // the new row in the current colours
    EXPECT_EQ(con.text_at(25, 1, 11), " F1 - KEYS ");
    EXPECT_EQ(con.cursor().row, 24);
    EXPECT_EQ(con.cursor().col, 1);

    // Wrapping past column 80 of row 24 scrolls the same way.
    con.write_at(24, 79, "abc");
    // "a" and "b" fill columns 79 and 80. "c" then forces the wrap, which scrolls the first two up
    // to row 23 and puts "c" at the start of the emptied row 24.
    EXPECT_EQ(con.text_at(23, 79, 2), "ab");
    EXPECT_EQ(con.text_at(24, 1, 1), "c");
}

TEST(Console, Row25NeverScrolls) {
    ScriptedConsole con;
    con.write_at(1, 1, "top");
    con.write_at(25, 78, "abcd");  // past column 80 of row 25: back to its column 1
    EXPECT_EQ(con.text_at(25, 78, 3), "abc");
    EXPECT_EQ(con.text_at(25, 1, 1), "d");
    // After "d" the cursor is on row 25, and a line end there only returns it to column 1 of the
    // same row.
    con.end_line();
    EXPECT_EQ(con.cursor().row, 25);
    EXPECT_EQ(con.cursor().col, 1);
    EXPECT_EQ(con.text_at(1, 1, 3), "top");
}

TEST(Console, BellBeepsAndDrawsNothing) {
    ScriptedConsole con;
    con.write_text("A\aB");
    con.beep();
    // The bell character takes up no cell, so "B" follows "A" directly. The second bell counted
    // below comes from beep().
    EXPECT_EQ(con.text_at(1, 1, 3), "AB ");
    EXPECT_EQ(con.bell_count(), 2);
    EXPECT_EQ(con.keyboard().bells(), 2);
}

TEST(Console, EveryOtherCodeDrawsItsGlyph) {
    ScriptedConsole con;
    // The length is given because the last character is a zero, at which a plain C string would
    // end. Carriage return, line feed and form feed must be drawn like the rest: eight cells
    // filled, cursor at column 9.
    con.write_text(std::string("\x11\xB1\xB1\x10\x0D\x0A\x0C\x00", 8));
    EXPECT_EQ(con.char_at(1, 1), 17);
    EXPECT_EQ(con.char_at(1, 2), 177);
    EXPECT_EQ(con.char_at(1, 4), 16);
    EXPECT_EQ(con.char_at(1, 5), 13);
    EXPECT_EQ(con.char_at(1, 8), 0);
    EXPECT_EQ(con.cursor().col, 9);
    EXPECT_EQ(con.utf8_at(1, 1, 4), "\u25C4\u2592\u2592\u25BA");
}

TEST(Console, CharAtReadsTheActivePageAndGivesZeroOffScreen) {
    ScriptedConsole con;
    con.write_at(4, 7, "Q");
    EXPECT_EQ(con.char_at(4, 7), 'Q');
    EXPECT_EQ(con.char_at(4, 8), ' ');
    // Rows and columns count from 1, so row 0 and column 81 are both just outside. The answer is 0
    // and not an exception, the same value that a cell holding character 0 gives.
    EXPECT_EQ(con.char_at(0, 1), 0);
    EXPECT_EQ(con.char_at(4, 81), 0);
}

TEST(Console, PagesKeepTheirOwnContentAndCursor) {
    ScriptedConsole con;
    // The first argument is the page that takes the writing, the second the page that is shown.
    con.select_pages(1, 1);
    con.write_at(2, 3, "one");
    con.select_pages(2, 1);
    con.clear_page();
    con.write_at(10, 20, "two");
    EXPECT_EQ(con.char_at(2, 3), ' ');  // page 2 is active
    EXPECT_EQ(con.active_page(), 2);
    EXPECT_EQ(con.visible_page(), 1);
    EXPECT_EQ(con.visible().text(2, 3, 3), "one");
    con.select_pages(1, 1);
    // Selecting page 1 again brings back its own cursor, three columns past the start of "one",
    // whatever was written to page 2 meanwhile.
    EXPECT_EQ(con.cursor().row, 2);
    EXPECT_EQ(con.cursor().col, 6);
    EXPECT_EQ(con.page(2).cursor().row, 10);
    // With two arguments row_text takes the page first, then the row. Offset 19 in the string is
    // column 20 on the screen.
    EXPECT_EQ(con.row_text(2, 10).substr(19, 3), "two");
    EXPECT_EQ(con.row_text(0, 2), padded(""));
}

TEST(Console, SelectPagesFailsWithError5OnAOnePageDisplay) {
    auto con = ScriptedConsole::one_page();
    try {
        con.select_pages(1, 1);
        // Reached only when select_pages did not throw. The try block is used in place of
        // EXPECT_THROW so that the error number can be checked too.
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number, error::illegal_function_call);
    }
    EXPECT_EQ(con.active_page(), 0);
    EXPECT_NO_THROW(con.select_pages(0, 0));  // the one page there is

    ScriptedConsole four;
    // Both arguments are checked: here the active page is out of range, in the next line the
    // visible one.
    EXPECT_THROW(four.select_pages(4, 1), Failure);
    EXPECT_THROW(four.select_pages(1, -1), Failure);
}

TEST(Console, ClearPageFillsWithTheCurrentColoursAndHomesTheCursor) {
    ScriptedConsole con;
    con.write_at(5, 5, "x");
    con.move_cursor(9, 9, true);
    con.set_colours(15, 1);
    con.clear_page();
    EXPECT_EQ(con.row_text(5), padded(""));
    EXPECT_EQ(con.attribute_at(25, 80), (Attribute{15, 1}));
    // Clearing homes the cursor but leaves it shown, as move_cursor had set it.
    EXPECT_EQ(con.cursor(), (Cursor{1, 1, true}));
}

TEST(Console, ColoursNormalReverseAndForegroundOnly) {
    ScriptedConsole con;
    con.normal_colours(14, 1, 0);
    con.write_text("n");
    // The arguments are given as for normal colours and swapped inside, so 14 on 1 becomes 1 on
    // 14. That 14 is the background the next call keeps.
    con.reverse_colours(14, 1);
    con.write_text("r");
    con.set_colours(23);  // blinking white; the background stays
    con.write_text("b");
    EXPECT_EQ(con.attribute_at(1, 1), (Attribute{14, 1}));
    EXPECT_EQ(con.attribute_at(1, 2), (Attribute{1, 14}));
    EXPECT_EQ(con.attribute_at(1, 3), (Attribute{23, 14}));
    EXPECT_TRUE(con.attribute_at(1, 3).blinking());
    EXPECT_EQ(con.border(), 0);
    con.set_colours(7, 0, 4);
    EXPECT_EQ(con.border(), 4);
}

TEST(Console, MoveCursorClampsAndKeepsVisibility) {
    ScriptedConsole con;
    con.move_cursor(19, 48, true);
    EXPECT_EQ(con.cursor(), (Cursor{19, 48, true}));
    // Row 30 is held to 25 and column 0 to 1. Without a third argument the cursor stays shown.
    con.move_cursor(30, 0);
    EXPECT_EQ(con.cursor(), (Cursor{25, 1, true}));
    con.show_cursor(false);
    EXPECT_FALSE(con.cursor().shown);
}

TEST(Console, BlankAndNumbers) {
    ScriptedConsole con;
    con.write_at(20, 40, std::string(20, '#'));
    // The marks cover columns 40 to 59. Blanking five from column 48 clears 48 to 52 and leaves
    // the cursor at 53.
    con.blank(20, 48, 5);
    EXPECT_EQ(con.text_at(20, 46, 9), "##     ##");
    EXPECT_EQ(con.cursor().col, 53);
    con.move_cursor(1, 1);
    con.write_text("ERROR CODE: ");
    con.write_number(53);
    EXPECT_EQ(con.text_at(1, 1, 16), "ERROR CODE:  53 ");
}

// Zones start every 14 columns: 1, 15, 29, 43, 57 and 71. The next would be 85, past the edge, so
// the move goes to a new row.
TEST(Console, CommaMovesToTheNextPrintZone) {
    ScriptedConsole con;
    con.write_text("A");
    con.next_zone();
    EXPECT_EQ(con.cursor().col, 15);
    con.next_zone();  // at the start of a zone: the next one
    EXPECT_EQ(con.cursor().col, 29);
    con.write_text("B");
    for (int zone : {43, 57, 71}) {
        con.next_zone();
        EXPECT_EQ(con.cursor().col, zone);
    }
    con.next_zone();  // past the last zone: the next row
    EXPECT_EQ(con.cursor(), (Cursor{2, 1, false}));
    EXPECT_EQ(con.text_at(1, 29, 1), "B");
}

TEST(Console, WorkRunningWithoutPollsStillOffersTheScreen) {
    // A counter written many times must move on the terminal while work
    // runs: the backend is offered the screen now and then (it keeps to its
    // frame rate), and always when the program waits.
    ScriptedConsole con("x");
    for (int i = 0; i < 10000; ++i) con.write_at(1, 1, std::to_string(i));
    // The loop never polls or waits, so these offers can only come from the writing itself.
    EXPECT_GT(con.keyboard().offers(), 10);
    EXPECT_EQ(con.keyboard().waits(), 0);
    con.wait_key();
    EXPECT_EQ(con.keyboard().waits(), 1);
}

}  // namespace
}  // namespace velm::console
