// The field editor driven through the form's key loop: moving, typing, Del,
// Ins and the page changes, with the beeps they cost.
#include "form/field_editor.hpp"

#include <gtest/gtest.h>

#include "form_fixture.hpp"

namespace velm::form {
namespace {

using app::FormMode;
using namespace testing;

// Drives the form's key loop with scripted keystrokes and checks the result in three places: the
// stored cells, the characters and colours on the screen, and the cursor with its count of beeps.
// A test builds its own Form, paints up to the wanted page with open_page, then calls run, which
// returns nothing when the script ends while the loop still waits for a key. Later run calls in a
// test carry on from the cursor, page and beep count the earlier ones left. Stored cells and
// screen can differ: a cell may hold a blank, or nothing, where the screen shows the fill
// character.
std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(FieldEditor, FortyOneCharactersIntoType) {
    Form f;
    f.open_page(1);
    EXPECT_FALSE(f.run(std::string(40, 'A')));
    // TYPE has 40 cells in columns 7 to 46, so the 40th character leaves the cursor on the closing
    // bracket in column 47, still without a beep.
    EXPECT_EQ(f.col(), 47);
    EXPECT_EQ(f.con.bell_count(), 0);
    EXPECT_EQ(f.con.text_at(4, 7, 41), std::string(40, 'A') + C);
    EXPECT_EQ(f.con.attribute_at(4, 7), normal);

    EXPECT_FALSE(f.run("B"));  // refused on the closing bracket
    EXPECT_EQ(f.con.bell_count(), 1);
    EXPECT_EQ(f.cells(4, 7, 47), std::string(40, 'A'));
    EXPECT_EQ(f.con.char_at(4, 47), 16);

    // Right on the closing column costs two beeps, taking the count from 1 to 3, and steps back to
    // the last cell.
    EXPECT_FALSE(f.run("{RIGHT}"));
    EXPECT_EQ(f.con.bell_count(), 3);
    EXPECT_EQ(f.col(), 46);
}

// Tab counts as five steps to the right. After 38 characters the cursor is in column 45 and goes
// 46, 47, back to 46 with two beeps, 47, and back to 46 with two more: four beeps, ending in
// column 46.
TEST(FieldEditor, TabFromColumn45BeepsFourTimes) {
    Form f;
    f.open_page(1);
    EXPECT_FALSE(f.run(std::string(38, 'x') + "{TAB}"));
    EXPECT_EQ(f.con.bell_count(), 4);
    EXPECT_EQ(f.col(), 46);
    EXPECT_FALSE(f.run("{ENTER}{TAB}"));  // DESCRIPTION from its first cell: five columns on
    EXPECT_EQ(f.col(), 19);
    EXPECT_EQ(f.con.bell_count(), 4);
}

TEST(FieldEditor, BackspaceMovesWithoutErasing) {
    Form f;
    f.open_page(1);
    EXPECT_FALSE(f.run("{BS}"));
    EXPECT_EQ(f.con.bell_count(), 1);
    EXPECT_EQ(f.col(), 7);
    // From column 9 the three moves go to 8, to 7, and then against the left limit, which costs
    // the second beep. Both letters stay stored.
    EXPECT_FALSE(f.run("AB{BS}{LEFT}{LEFT}"));
    EXPECT_EQ(f.col(), 7);
    EXPECT_EQ(f.con.bell_count(), 2);
    EXPECT_EQ(f.cells(4, 7, 46), "AB");
    // VALUE's left limit is the "$" column.
    EXPECT_FALSE(f.run("{UP}{LEFT}"));
    EXPECT_EQ(f.row(), 14);
    EXPECT_EQ(f.col(), 9);
    EXPECT_EQ(f.con.bell_count(), 3);
}

TEST(FieldEditor, DelOnABC) {
    Form f;
    f.open_page(1);
    EXPECT_FALSE(f.run("ABC{LEFT}{LEFT}{LEFT}{DEL}"));
    // The 42 columns are the opening bracket, B and C, 38 fill characters and the closing bracket.
    // The vacated tail looks like an untouched field, but the cells behind it now hold blanks, as
    // the next check shows.
    EXPECT_EQ(f.con.text_at(4, 6, 42), O + "BC" + fill(38) + C);
    EXPECT_EQ(f.cells(4, 7, 46), "BC" + spaces(38));
    EXPECT_EQ(f.col(), 7);
    EXPECT_EQ(f.con.bell_count(), 0);
}

TEST(FieldEditor, DelOnTheClosingColumnDoesNothing) {
    Form f;
    f.open_page(1);
    // Three Enters go from row 4 to row 10, whose field has 14 cells in columns 14 to 27. Filling
    // it leaves the cursor on the bracket in column 28, where Del and Ins are then pressed.
    EXPECT_FALSE(f.run(std::string(14, 'y') + "{ENTER}{ENTER}{ENTER}" + std::string(14, 'Y') + "{DEL}{INS}"));
    EXPECT_EQ(f.row(), 10);
    EXPECT_EQ(f.col(), 28);
    EXPECT_EQ(f.cells(10, 14, 27), std::string(14, 'Y'));
    EXPECT_EQ(f.con.char_at(10, 28), 16);
    EXPECT_EQ(f.con.text_at(1, 1, 5), bar(5));  // Ins did not start
}

TEST(FieldEditor, DelAndInsStayInTheFieldWhenALabelHoldsABracket) {
    Form f;
    // The label carries the closing bracket's own character in column 2, left of the field on row
    // 12. An edit that took the first such character on the row for the field's end would go wrong
    // here.
    f.app.catalogue.field_labels[0] = "N\x10TE";
    f.open_page(1);
    EXPECT_FALSE(f.run("{UP}{UP}ABC{LEFT}{LEFT}{LEFT}{DEL}{INS}X{LEFT}"));
    EXPECT_EQ(f.row(), 12);
    // Del left B, C and blanks; Ins moved them right (the blanks as blanks).
    EXPECT_EQ(f.con.text_at(12, 1, 10), "N\x10TE " + O + "XBC ");
    EXPECT_EQ(f.cells(12, 7, 31), "XBC" + spaces(22));
}

TEST(FieldEditor, InsOnABThenX) {
    Form f;
    f.open_page(1);
    // With the script ending before any key closes the insertion, the " INS " sign is still up in
    // reverse and can be checked.
    EXPECT_FALSE(f.run("AB{LEFT}{LEFT}{INS}X"));  // the script ends inside the insertion
    EXPECT_EQ(f.con.text_at(1, 1, 7), " INS " + bar(2));
    EXPECT_EQ(f.con.attribute_at(1, 1), reverse);
    // The untouched cell after B still shows the fill character, although the insertion has stored
    // blanks up to the end of the field.
    EXPECT_EQ(f.con.text_at(4, 7, 4), "XAB" + fill(1));
    EXPECT_EQ(f.cells(4, 7, 46), "XAB" + spaces(37));
    EXPECT_EQ(f.col(), 8);
}

TEST(FieldEditor, RightDuringInsertionOnlyEndsIt) {
    Form f;
    f.open_page(1);
    EXPECT_FALSE(f.run("AB{LEFT}{LEFT}{INS}X{RIGHT}"));
    // X moved the cursor from 7 to 8. Right is used up by ending the insertion, so the column
    // stays 8 and not 9.
    EXPECT_EQ(f.col(), 8);
    EXPECT_EQ(f.con.text_at(1, 1, 7), bar(7));
    EXPECT_EQ(f.con.attribute_at(1, 1), normal);
    EXPECT_EQ(f.cells(4, 7, 46), "XAB" + spaces(37));
    EXPECT_EQ(f.con.bell_count(), 0);
}

TEST(FieldEditor, InsMovesTheRestAndDropsTheLastCharacter) {
    Form f;
    f.open_page(1);
    f.app.form.cursor_row = 10;
    f.app.form.cursor_col = 14;
    // Up and Down bring the cursor back to the first cell of row 10, and Right puts it on B.
    // Inserting 1 and 2 there pushes M and N out of the 14 cells, while the bracket keeps its
    // place.
    EXPECT_FALSE(f.run("ABCDEFGHIJKLMN{UP}{DOWN}{RIGHT}{INS}12{LEFT}"));
    EXPECT_EQ(f.cells(10, 14, 27), "A12BCDEFGHIJKL");
    EXPECT_EQ(f.con.text_at(10, 13, 16), O + "A12BCDEFGHIJKL" + C);
}

TEST(FieldEditor, InsOnTheLastCellEndsByItself) {
    Form f;
    f.open_page(1);
    // The 39 letters put the cursor on the last cell, column 46. X fills it and moves to the
    // bracket, which closes the insertion without a further key.
    EXPECT_FALSE(f.run(std::string(39, 'a') + "{INS}X"));
    EXPECT_EQ(f.col(), 47);
    EXPECT_EQ(f.cells(4, 46, 46), "X");
    EXPECT_EQ(f.con.text_at(1, 1, 6), bar(6));
    EXPECT_EQ(f.con.char_at(4, 47), 16);
    EXPECT_FALSE(f.run("Y"));  // typed again: refused on the closing column
    EXPECT_EQ(f.con.bell_count(), 1);
}

TEST(FieldEditor, InsStoresFillAsBlanksAndEmptyCellsShiftLeft) {
    Form f;
    f.open_page(1);
    EXPECT_FALSE(f.run("A{RIGHT}B{LEFT}{LEFT}{LEFT}{INS}X{RIGHT}"));
    // Cells A, empty, B: from X on the field's text moves right as "AB".
    EXPECT_EQ(f.cells(4, 7, 46), "XAB" + spaces(37));
}

TEST(FieldEditor, SkippedCellContributesNothing) {
    Form f;
    f.open_page(1);
    EXPECT_FALSE(f.run("A{RIGHT}B"));
    // The stored text closes up over the cell that Right passed, while the screen keeps its fill
    // character between A and B.
    EXPECT_EQ(field_text(f.app, *field_on_row(1, 4)), "AB");
    EXPECT_TRUE(f.app.form.form_cells.empty(4, 8));
    EXPECT_EQ(f.con.text_at(4, 7, 3), "A" + fill(1) + "B");
}

TEST(FieldEditor, EnterAndUpWrapOnThePage) {
    Form f(5);
    f.open_page(1);
    // The sixth Enter wraps from the last field, on row 14, to row 4 and does not go on to page 2.
    const int page_one[] = {6, 8, 10, 12, 14, 4};
    for (int row : page_one) {
        EXPECT_FALSE(f.run("{ENTER}"));
        EXPECT_EQ(f.row(), row);
    }
    EXPECT_FALSE(f.run("{UP}"));
    EXPECT_EQ(f.row(), 14);
    EXPECT_EQ(f.col(), 9);
    EXPECT_EQ(f.app.form.form_page, 1);

    EXPECT_FALSE(f.run("{PGDN}{UP}"));
    EXPECT_EQ(f.row(), 24);
    EXPECT_FALSE(f.run("{DOWN}"));
    EXPECT_EQ(f.row(), 8);
    EXPECT_EQ(f.col(), 12);
    EXPECT_FALSE(f.run("{PGDN}{UP}"));
    EXPECT_EQ(f.row(), 20);
    EXPECT_EQ(f.col(), 11);
    EXPECT_FALSE(f.run("{ENTER}"));
    EXPECT_EQ(f.row(), 10);
    EXPECT_EQ(f.app.form.form_page, 3);
    EXPECT_EQ(f.con.bell_count(), 0);
}

TEST(FieldEditor, PageOneShownAgainUnrepaintedAfterPageTwo) {
    Form f(3);
    f.open_page(1);
    // Stands in for a prompt left on page 1. Coming back with PgUp must blank the 30 columns from
    // column 48, though the rest of the page is not painted again.
    f.con.write_at(14, 48, "ENTER THE INFORMATION");
    EXPECT_FALSE(f.run("ABC{PGDN}XY"));
    EXPECT_EQ(f.con.active_page(), 2);
    EXPECT_EQ(f.app.form.form_page, 2);
    EXPECT_EQ(f.con.text_at(4, 7, 4), "ABC" + fill(1));  // context row
    EXPECT_EQ(f.con.text_at(8, 12, 3), "XY" + fill(1));
    EXPECT_TRUE(f.con.cursor().shown);

    EXPECT_FALSE(f.run("{PGUP}"));
    EXPECT_EQ(f.con.active_page(), 1);
    EXPECT_EQ(f.con.visible_page(), 1);
    EXPECT_EQ(f.app.form.form_page, 1);
    EXPECT_EQ(f.row(), 4);
    EXPECT_EQ(f.col(), 7);
    EXPECT_EQ(f.con.text_at(4, 7, 4), "ABC" + fill(1));
    EXPECT_EQ(f.con.attribute_at(4, 7), normal);  // as typed, not drawn again
    EXPECT_EQ(f.con.text_at(14, 48, 30), spaces(30));

    // Page 2 again: shown as painted, its cells drawn over it.
    EXPECT_FALSE(f.run("{PGDN}"));
    EXPECT_EQ(f.con.text_at(8, 12, 3), "XY" + fill(1));
    // XY was typed in normal colours. Reverse here shows that PgDn drew the stored cells again.
    EXPECT_EQ(f.con.attribute_at(8, 12), reverse);
    EXPECT_EQ(f.row(), 8);
    EXPECT_EQ(f.col(), 12);
}

TEST(FieldEditor, PageThreeBackToPageTwoAsLeft) {
    Form f(5);
    f.open_page(2);
    EXPECT_FALSE(f.run("{ENTER}V{PGDN}Z{PGUP}"));
    EXPECT_EQ(f.con.active_page(), 2);
    EXPECT_EQ(f.app.form.form_page, 2);
    EXPECT_EQ(f.row(), 8);
    EXPECT_EQ(f.col(), 12);
    EXPECT_EQ(f.con.text_at(10, 12, 1), "V");
    // Still normal: PgUp from page 3 shows page 2 as it was left, whereas PgDn would have drawn
    // its cells in reverse.
    EXPECT_EQ(f.con.attribute_at(10, 12), normal);
    // The first field of page 3 is kept in buffer row 19, which is not its row on the screen.
    EXPECT_EQ(f.cells(19, 14, 48), "Z");
}

TEST(FieldEditor, SinglePageModeRepaintsEveryPageItShows) {
    Form f(5, FormMode::new_entry, 1);
    // Set before open_page so that the first painting already follows this mode; the console is
    // also built with a single page.
    f.app.single_page_mode = true;
    f.open_page(1);
    f.con.write_at(14, 48, "ENTER THE INFORMATION");
    EXPECT_FALSE(f.run("ABC{PGDN}"));
    EXPECT_EQ(f.con.active_page(), 0);
    EXPECT_EQ(f.con.row_text(8).substr(0, 10), "CONDITION ");
    EXPECT_EQ(f.con.text_at(4, 7, 4), "ABC" + fill(1));
    EXPECT_FALSE(f.run("XY{PGDN}{PGUP}"));
    EXPECT_EQ(f.app.form.form_page, 2);
    EXPECT_EQ(f.con.text_at(8, 12, 3), "XY" + fill(1));
    // Reverse after PgUp is the difference from several screen pages, where the typed text would
    // have kept its normal colours.
    EXPECT_EQ(f.con.attribute_at(8, 12), reverse);

    EXPECT_FALSE(f.run("{PGUP}"));
    EXPECT_EQ(f.app.form.form_page, 1);
    EXPECT_EQ(f.con.row_text(4).substr(0, 5), "TYPE ");
    EXPECT_EQ(f.con.text_at(4, 7, 4), "ABC" + fill(1));
    EXPECT_EQ(f.con.attribute_at(4, 7), reverse);  // painted again and drawn
    EXPECT_EQ(f.con.text_at(25, 1, 22), " F3 - COPY LAST ENTRY ");
    EXPECT_EQ(f.con.text_at(14, 48, 30), spaces(30));
    EXPECT_EQ(f.con.active_page(), 0);
}

TEST(FieldEditor, AnyCodeButAControlCharacterIsStoredAsItIs) {
    Form f;
    f.open_page(1);
    EXPECT_FALSE(f.run("{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}a{#1}{#200}{#31}{#127}"));
    EXPECT_EQ(f.row(), 14);
    // Codes 200 (C8) and 127 (7F) are stored next to each other, while 1 and 31 cost a beep apiece
    // and leave no gap.
    EXPECT_EQ(f.cells(14, 9, 16), "a\xC8\x7F");
    EXPECT_EQ(f.con.bell_count(), 2);
}

// Ctrl and a letter gives a character below the blank (Ctrl+C 3, Ctrl+Q 17,
// Ctrl+S 19, Ctrl+Z 26; Ctrl+@ 0, Ctrl+_ 31): a beep, in every use of the
// form and on every page, typing or inserting; the cell and the cursor stay.
TEST(FieldEditor, ControlCharactersAreNeverTyped) {
    struct Case {
        FormMode mode;
        int page;
    };
    const Case cases[] = {{FormMode::new_entry, 1},       {FormMode::new_entry, 2},     {FormMode::edit_entry, 1},
                          {FormMode::edit_entry, 3},      {FormMode::search_criteria, 1}, {FormMode::search_criteria, 2},
                          {FormMode::search_result, 1},   {FormMode::alpha_listing, 3}};
    for (const Case& c : cases) {
        for (int code : {0, 1, 3, 7, 17, 19, 26, 31}) {
            SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)) + " page " + std::to_string(c.page) +
                         " code " + std::to_string(code));
            Form f(5, c.mode);
            f.open_page(c.page);
            const int row = f.row();
            const int first = f.col();
            // The buffer row is looked up because fields on pages 2 and 3 are stored under other
            // row numbers than they have on the screen.
            const int buffer_row = field_on_row(c.page, row)->buffer_row;
            EXPECT_FALSE(f.run("A{#" + std::to_string(code) + "}B"));
            EXPECT_EQ(f.cells(buffer_row, first, first + 2), "AB");
            EXPECT_EQ(f.col(), first + 2);
            EXPECT_EQ(f.con.bell_count(), 1);
            // Inserting: the control character ends the insertion with a beep.
            EXPECT_FALSE(f.run("{LEFT}{INS}{#" + std::to_string(code) + "}X"));
            EXPECT_EQ(f.cells(buffer_row, first, first + 2), "AX");
            EXPECT_EQ(f.con.bell_count(), 2);
        }
    }
}

TEST(FieldEditor, CursorOffTheFieldsGoesToTheFirstField) {
    Form f(3);
    f.open_page(2);
    // Row 9, column 70 lies on no field, so Q lands in the first cell of page 2's first field, row
    // 8, column 12, kept in buffer row 1.
    f.app.form.cursor_row = 9;
    f.app.form.cursor_col = 70;
    EXPECT_FALSE(f.run("Q"));
    EXPECT_EQ(f.cells(1, 12, 51), "Q");
    EXPECT_EQ(f.row(), 8);
    EXPECT_EQ(f.col(), 13);
}

}  // namespace
}  // namespace velm::form
