// The painted form: fields, labels, brackets, fill, title bar, bottom lines,
// page hints, the cells written into it, and the text pages it is shown on.
#include "form/form_layout.hpp"

#include <gtest/gtest.h>

#include "form_fixture.hpp"

namespace velm::form {
namespace {

using app::FormMode;
using namespace testing;

// Paints form pages into a console held in memory and compares the resulting rows, colours and
// cursor with rows spelled out here. Form, from the fixture, carries the application state and the
// console; paint_page draws a page's frame, and draw_page_cells then puts the typed cells into it,
// so a test that wants text calls them in that order. The expected rows come from padded, which
// resizes a text to the full screen width, and from field_row, because row_text gives back the
// whole row with its blanks. Labels, entry number, cells and the painted flags are set straight in
// the application state before painting.
std::string padded(std::string text) {
    text.resize(console::screen_columns, ' ');
    return text;
}

// A field row as painted: label, brackets and fill, blanks to column 80.
std::string field_row(const std::string& label, int width, const std::string& before = "") {
    // The width leaves out whatever stands in before. "TYPE " with width 40 puts the opening
    // bracket in column 6, the cells in 7 to 46 and the closing bracket in 47. "VALUE " with "$"
    // has the bracket in 7, the "$" in 8 and its eight cells in 9 to 16.
    return padded(label + O + before + fill(width) + C);
}

TEST(FormLayout, TableLookups) {
    // Counts take in a page's own fields and not the page-1 rows repeated above them: page 2 shows
    // eleven field rows but owns nine, page 3 shows nine and owns six.
    EXPECT_EQ(page_fields(1).size(), 6u);
    EXPECT_EQ(page_fields(2).size(), 9u);
    EXPECT_EQ(page_fields(3).size(), 6u);
    EXPECT_TRUE(page_fields(4).empty());
    // ASSERT rather than EXPECT, because the next lines dereference the pointer and a null would
    // end the whole test program.
    ASSERT_NE(field_on_row(2, 16), nullptr);
    EXPECT_EQ(field_on_row(2, 16)->record_field.name, "date_purch");
    // The row in the cell buffer differs from the row on the screen: screen row 16 of page 2 is
    // kept in buffer row 9. Painting goes by the one, the cells by the other.
    EXPECT_EQ(field_on_row(2, 16)->buffer_row, 9);
    EXPECT_EQ(field_on_row(1, 5), nullptr);
    EXPECT_EQ(field_on_row(2, 4), nullptr);  // TYPE is shown on page 2 but is no field of it
    ASSERT_NE(field_by_buffer_row(29), nullptr);
    EXPECT_EQ(field_by_buffer_row(29)->record_field.name, "misc");
    EXPECT_EQ(field_by_buffer_row(29)->record, FormRecord::insurance);
    EXPECT_EQ(field_by_buffer_row(2), nullptr);
    // Compares addresses, so the lookup has to hand out the record's own layout and not an equal
    // copy.
    EXPECT_EQ(&record_layout(FormRecord::advanced), &storage::AdvancedRecord::layout);
    // The argument is the level, not a page: level 1 has one page, level 3 two and level 5 three.
    EXPECT_EQ(page_count(1), 1);
    EXPECT_EQ(page_count(3), 2);
    EXPECT_EQ(page_count(5), 3);
}

// One expected field row. The label includes its blanks, leading ones too as in "    MISC ", since
// they decide where the bracket falls; width counts the fillable cells without the text in before.
struct PaintedRow {
    int page;
    int row;
    std::string label;
    int width;
    std::string before = "";
};

// Every field row of every page at INSURANCE with the default labels; pages
// 2 and 3 with the page-1 rows shown above their fields.
TEST(FormLayout, EveryFieldRowAsPainted) {
    const PaintedRow rows[] = {
        {1, 4, "TYPE ", 40},          {1, 6, "DESCRIPTION ", 60},   {1, 8, "SOURCE/MFGR ", 40},
        {1, 10, "YEAR/PERIOD ", 14},  {1, 12, "NOTE ", 25},         {1, 14, "VALUE ", 8, "$"},
        {2, 4, "TYPE ", 40},          {2, 6, "DESCRIPTION ", 60},   {2, 8, "CONDITION ", 40},
        {2, 10, "VARIATION ", 40},    {2, 12, "OTHER ", 40},        {2, 14, "VERSION ", 20},
        {2, 16, "DATE PURCH ", 8},    {2, 18, "ORIG COST ", 10},    {2, 20, "NOTE-1 ", 60},
        {2, 22, "NOTE-2 ", 60},       {2, 24, "NOTE-3 ", 60},       {3, 4, "TYPE ", 40},
        {3, 6, "DESCRIPTION ", 60},   {3, 8, "SOURCE/MFGR ", 40},   {3, 10, "PURCH. FROM ", 35},
        {3, 12, "ADDRESS ", 35},      {3, 14, "CITY/STATE ", 30},   {3, 16, "ZIP ", 10},
        {3, 18, "PHONE ", 14},        {3, 20, "    MISC ", 24},
    };
    Form f(5);
    // All three pages are read after this one call, so it must leave pages 1 and 2 painted on
    // their own console pages.
    f.open_page(3);
    for (const PaintedRow& r : rows) {
        SCOPED_TRACE(::testing::Message() << "page " << r.page << ", row " << r.row);
        std::string expected = field_row(r.label, r.width, r.before);
        // The one field row that shares its line with a page hint. ORIG COST ends with its bracket
        // in column 22, and the 22-character hint covers columns 50 to 71, which is offset 49 in
        // the string.
        if (r.page == 2 && r.row == 18) expected.replace(49, 22, " PgDn - NEXT PAGE     ");
        EXPECT_EQ(f.con.page(r.page).row_text(r.row), expected);
    }
    // Rows between the fields must stay blank; row 7 stands for them.
    EXPECT_EQ(f.con.page(2).row_text(7), padded(""));
}

TEST(FormLayout, PageOneFieldsLabelsAndColours) {
    Form f(1);
    paint_page(f.app, 1);
    EXPECT_EQ(f.con.active_page(), 1);
    EXPECT_EQ(f.con.visible_page(), 1);
    EXPECT_EQ(f.con.row_text(17), padded(""));  // no PgDn hint at COLLECTOR
    EXPECT_EQ(f.app.form.cursor_row, 4);
    // "TYPE " takes five columns and the bracket the sixth, so the first cell to type in is column
    // 7.
    EXPECT_EQ(f.app.form.cursor_col, 7);
    EXPECT_TRUE(f.app.form.page_painted[1]);

    EXPECT_EQ(f.con.attribute_at(4, 1), normal);
    EXPECT_EQ(f.con.attribute_at(4, 6), highlight);
    EXPECT_EQ(f.con.attribute_at(4, 7), normal);
    EXPECT_EQ(f.con.attribute_at(4, 46), normal);
    // The closing bracket, in column 6 + 40 + 1. Brackets are highlighted while the cells between
    // them keep the normal colour.
    EXPECT_EQ(f.con.attribute_at(4, 47), highlight);
    EXPECT_EQ(f.con.attribute_at(14, 8), normal);  // the "$"
    EXPECT_EQ(f.con.attribute_at(10, 29), normal);  // the blanks after YEAR/PERIOD
}

TEST(FormLayout, TitleBarWithEntryNumber) {
    Form f(1);
    f.app.catalogue.current_entry = 1234567;
    paint_page(f.app, 1);
    // The number is right-aligned with thousands separators. 17 bar characters, 26 of title and 16
    // more of bar end at column 59, so the 18 characters of the entry text fill columns 60 to 77.
    EXPECT_EQ(f.con.row_text(1),
              padded(bar(17) + " INFORMATION ENTRY SCREEN " + bar(16) + " ENTRY:  1,234,567"));
    EXPECT_EQ(f.con.attribute_at(1, 1), normal);
}

TEST(FormLayout, NoEntryNumberWhileSearchCriteriaAreTyped) {
    Form f(5, FormMode::search_criteria);
    f.app.form.form_title = " PRINT / SEARCH SCREEN ";
    paint_page(f.app, 1);
    // With no entry number the bar runs on after the title, through column 75, over the place
    // where the number would start.
    EXPECT_EQ(f.con.row_text(1), padded(bar(17) + " PRINT / SEARCH SCREEN " + bar(35)));
    f.open_page(3);
    EXPECT_EQ(f.con.row_text(1), padded(bar(17) + " PRINT / SEARCH SCREEN " + bar(35)));
}

// The expected bottom line of one mode: each item is a screen column counted from 1 and its text.
// The blanks around a text belong to it, as they are painted in reverse too.
struct BottomCase {
    FormMode mode;
    std::vector<std::pair<int, std::string>> items;
};

TEST(FormLayout, BottomLineOfEachMode) {
    // The four modes that show found entries share this line, and the two search modes share the
    // one below, so a change to either must hold for all modes listed with it.
    const std::vector<std::pair<int, std::string>> result{
        {1, " F1 - SEARCH AGAIN "}, {27, " F5 - SAVE CHANGES "}, {49, " F9 - END SEARCH "}, {69, " F10 - EXIT "}};
    const std::vector<std::pair<int, std::string>> search{{1, " F1 - HELP "},
                                                          {15, " F2 - MONITOR    "},
                                                          {35, " F3/4 ALL "},
                                                          {48, " F6/7/8 - START "},
                                                          {68, " F10 - EXIT "}};
    const BottomCase cases[] = {
        {FormMode::new_entry, {{1, " F3 - COPY LAST ENTRY "}, {41, " F5 - SAVE "}, {67, " F10 - MENU "}}},
        {FormMode::edit_entry,
         {{1, " F1/2 - BWD/FWD "}, {18, " F4 - DELETE "}, {32, " F5 - SAVE "}, {58, " F9 - NEW "}, {69, " F10 - MENU "}}},
        {FormMode::search_setup, search},
        {FormMode::search_criteria, search},
        {FormMode::search_result, result},
        {FormMode::alpha_listing, result},
        {FormMode::deleted_search, result},
        {FormMode::alpha_gather, result},
    };
    for (const BottomCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // A fresh form for each mode, since a page already marked as painted would be shown again
        // with the bottom line of the mode before.
        Form f(1, c.mode);
        paint_page(f.app, 1);
        std::string expected = padded("");
        for (const auto& [col, text] : c.items) {
            // Columns count from 1 and string offsets from 0. " F5 - SAVE " at column 41 is 11
            // characters long, so it replaces offsets 40 to 50 and its last reverse cell is column
            // 51.
            expected.replace(static_cast<std::size_t>(col - 1), text.size(), text);
            EXPECT_EQ(f.con.attribute_at(25, col), reverse);
            EXPECT_EQ(f.con.attribute_at(25, col + static_cast<int>(text.size()) - 1), reverse);
        }
        // Comparing the whole row also catches a stray text between the items, which the colour
        // checks at their ends would miss.
        EXPECT_EQ(f.con.row_text(25), expected);
    }
}

TEST(FormLayout, PageTwoColoursAndHintsByLevel) {
    Form f(3);
    f.open_page(2);
    EXPECT_EQ(f.con.active_page(), 2);
    // Page 1 is read by number because page 2 is the active one by now. Its hint is there because
    // this level has a second page.
    EXPECT_EQ(f.con.page(1).row_text(17), padded(std::string(49, ' ') + " PgDn - NEXT PAGE     "));
    EXPECT_EQ(f.con.page(1).attribute_at(17, 50), reverse);
    // "CONDITION " is ten columns wide, so the brackets stand in 11 and 52 around cells 12 to 51.
    EXPECT_EQ(f.con.attribute_at(8, 11), highlight);
    EXPECT_EQ(f.con.attribute_at(8, 52), highlight);
    EXPECT_EQ(f.con.attribute_at(4, 6), normal);  // the context rows' brackets
    EXPECT_EQ(f.con.text_at(17, 50, 22), " PgUp - PREVIOUS PAGE ");
    EXPECT_EQ(f.con.text_at(18, 50, 22), std::string(22, ' '));  // no page 3 at ADVANCED
    EXPECT_EQ(f.con.row_text(25), padded(""));                   // no bottom line
    // The cursor skips rows 4 and 6, which repeat page 1, and goes to the first field that belongs
    // to page 2.
    EXPECT_EQ(f.row(), 8);
    EXPECT_EQ(f.col(), 12);

    // The same page at a level with three pages: the PgUp hint stays in row 17 and the PgDn hint
    // joins it in row 18.
    Form g(5);
    g.open_page(2);
    EXPECT_EQ(g.con.text_at(17, 50, 22), " PgUp - PREVIOUS PAGE ");
    EXPECT_EQ(g.con.text_at(18, 50, 22), " PgDn - NEXT PAGE     ");
    EXPECT_EQ(g.con.attribute_at(18, 50), reverse);
}

TEST(FormLayout, PageThreeHintAndCursor) {
    Form f(5);
    f.open_page(3);
    EXPECT_EQ(f.con.active_page(), 3);
    EXPECT_EQ(f.con.text_at(17, 50, 22), " PgUp - PREVIOUS PAGE ");
    // Page 3 is the last one, so the row that holds the PgDn hint on page 2 stays blank here.
    EXPECT_EQ(f.con.text_at(18, 50, 22), std::string(22, ' '));
    // Rows 4, 6 and 8 repeat page 1; PURCH. FROM in row 10 is the first field that can be typed
    // in.
    EXPECT_EQ(f.row(), 10);
    EXPECT_EQ(f.col(), 14);
}

TEST(FormLayout, FieldLabelsKeepTheirWidthSoBracketsNeverMove) {
    Form f(5);
    f.app.catalogue.field_labels[0] = "REMARKS";   // label 1: cut to 4
    f.app.catalogue.field_labels[1] = "COND     ";  // label 2 as stored: four letters, five blanks
    f.app.catalogue.field_labels[3] = "OT";         // label 4 shorter than stored
    // The room is that of the default label with its leading blanks, eight characters, so the name
    // is cut to "MISCELLA" and one blank follows before the bracket.
    f.app.catalogue.field_labels[10] = "MISCELLANEOUS";
    f.open_page(3);
    EXPECT_EQ(f.con.page(1).row_text(12), field_row("REMA ", 25));
    EXPECT_EQ(f.con.page(2).row_text(8), field_row("COND      ", 40));
    // Nine characters of label and one blank put the opening bracket in column 11, exactly where
    // the default CONDITION has it.
    EXPECT_EQ(f.con.page(2).char_at(8, 11), 17);
    // A short label is filled with blanks to the five characters of OTHER, plus the usual one.
    EXPECT_EQ(f.con.page(2).row_text(12), field_row("OT    ", 40));
    EXPECT_EQ(f.con.page(3).row_text(20), field_row("MISCELLA ", 24));
}

TEST(FormLayout, PaintedPageIsShownNotRepainted) {
    Form f(1);
    paint_page(f.app, 1);
    // Row 5 lies between two fields and is blank when painted, so this text survives if the page
    // is merely shown and vanishes if it is painted again.
    f.con.write_at(5, 1, "TYPED");
    f.app.form.cursor_row = 8;
    paint_page(f.app, 1);
    EXPECT_EQ(f.con.text_at(5, 1, 5), "TYPED");
    EXPECT_EQ(f.row(), 4);  // the cursor still goes to the first field

    // Clearing the flag is how a caller forces a repaint; the next paint then wipes the stray
    // text.
    f.app.form.page_painted[1] = false;
    paint_page(f.app, 1);
    EXPECT_EQ(f.con.text_at(5, 1, 5), "     ");
}

TEST(FormLayout, SinglePageModeRepaintsOnTheOnePage) {
    Form f(5, FormMode::new_entry, 1);
    f.app.single_page_mode = true;
    paint_page(f.app, 1);
    f.con.write_at(5, 1, "TYPED");
    // The painted flag must not spare this paint: all form pages share console page 0, which may
    // hold a different one.
    paint_page(f.app, 1);
    EXPECT_EQ(f.con.active_page(), 0);
    EXPECT_EQ(f.con.text_at(5, 1, 5), "     ");
    paint_page(f.app, 2);
    // Row 8 held SOURCE/MFGR a moment ago; page 2 has to replace it on the same console page.
    EXPECT_EQ(f.con.row_text(8), field_row("CONDITION ", 40));
}

TEST(FormLayout, DrawPageCellsWritesTextsFromTheFirstCell) {
    Form f(5);
    paint_page(f.app, 1);
    auto& cells = f.app.form.form_cells;
    cells.set(4, 7, 'A');  // second cell left empty
    cells.set(4, 9, 'B');
    cells.set(14, 9, '5');
    draw_page_cells(f.app, 1);
    // Empty cells are skipped and not drawn as gaps: A from column 7 and B from column 9 appear
    // side by side in 7 and 8, and the fill resumes at 9.
    EXPECT_EQ(f.con.text_at(4, 6, 5), O + "AB" + fill(2));
    EXPECT_EQ(f.con.attribute_at(4, 7), reverse);
    EXPECT_EQ(f.con.attribute_at(4, 8), reverse);
    EXPECT_EQ(f.con.attribute_at(4, 9), normal);
    // The "$" in column 8 belongs to the frame. The first cell of VALUE is column 9, so the digit
    // lands behind the sign.
    EXPECT_EQ(f.con.text_at(14, 7, 4), O + "$5" + fill(1));
    // Drawing switches to reverse for the text and must put the normal colours back, or later
    // writes would come out reversed.
    EXPECT_EQ(f.con.colours(), normal);

    // Drawn again with a shorter text, the field shows no leftover of the old.
    cells.clear(4, 9);
    draw_page_cells(f.app, 1);
    EXPECT_EQ(f.con.text_at(4, 6, 5), O + "A" + fill(3));
}

TEST(FormLayout, ContextRowsShowPageOneCells) {
    Form f(5);
    paint_page(f.app, 1);
    auto& cells = f.app.form.form_cells;
    for (int c = 7; c <= 46; ++c) cells.set(4, c, 'T');
    cells.set(8, 14, 'S');
    // Buffer row 19 is PURCH. FROM, shown in screen row 10 of page 3; the two cells before it
    // belong to page 1, where the test uses the same number for buffer and screen row.
    cells.set(19, 14, 'P');
    f.app.form.form_page = 3;
    paint_page(f.app, 3);
    // Drawn after painting, as the paint lays the fill into the fields and would cover the texts.
    draw_page_cells(f.app, 3);
    EXPECT_EQ(f.con.row_text(4), padded("TYPE " + O + std::string(40, 'T') + C));
    // Texts repeated from page 1 are drawn in the normal colour; reverse marks those of the page's
    // own fields, as checked for row 10 below.
    EXPECT_EQ(f.con.attribute_at(4, 7), normal);
    EXPECT_EQ(f.con.text_at(8, 14, 2), "S" + fill(1));
    EXPECT_EQ(f.con.attribute_at(8, 14), normal);
    EXPECT_EQ(f.con.text_at(10, 14, 2), "P" + fill(1));
    EXPECT_EQ(f.con.attribute_at(10, 14), reverse);
}

TEST(FormLayout, ClearPageCellsEmptiesOnlyThatPagesFields) {
    Form f(5);
    auto& cells = f.app.form.form_cells;
    cells.set(4, 7, 'A');
    // Buffer row 1 is CONDITION, whose cells are columns 12 to 51. Both ends are set, to catch a
    // clearing loop that starts late or stops early.
    cells.set(1, 12, 'B');
    cells.set(1, 51, 'C');
    cells.set(1, 52, 'D');  // outside every field
    clear_page_cells(f.app, 2);
    EXPECT_EQ(cells.get(4, 7), 'A');
    EXPECT_TRUE(cells.empty(1, 12));
    EXPECT_TRUE(cells.empty(1, 51));
    EXPECT_EQ(cells.get(1, 52), 'D');
    EXPECT_EQ(field_text(f.app, *field_on_row(1, 4)), "A");
}

TEST(FormLayout, ShowFormWritesTheEntryNumberOnPageOne) {
    Form f(3);
    f.open_page(2);
    // Page 1 was painted before the number changed and is not painted again, so show_form has to
    // write the number itself.
    f.app.catalogue.current_entry = 77;
    show_form(f.app);
    EXPECT_EQ(f.app.form.form_page, 1);
    EXPECT_EQ(f.con.active_page(), 1);
    EXPECT_EQ(f.con.text_at(1, 60, 18), " ENTRY:         77");
    EXPECT_EQ(f.con.colours(), normal);
}

}  // namespace
}  // namespace velm::form
