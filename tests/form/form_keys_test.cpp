// The key dispatch of the form: which key, in which mode and on which page,
// hands over which action, which are typed as characters and which do
// nothing; and the keys that end an insertion.
#include "form/form_keys.hpp"

#include <gtest/gtest.h>

#include "form_fixture.hpp"

namespace velm::form {
namespace {

using app::FormMode;
using namespace testing;

// Checks what the form's loop does with a key, given the mode and the page. A table of mode, page
// and key is run row by row on a fresh form, and the outcome decides which checks apply: an action
// returned, a character stored in the first cell, or nothing changed. The later tests cover what
// the table cannot show: keys that end an insertion, the Enter that follows F10, page changes
// limited by the level, and the state the loop sets up on entry. A run that returns no action
// means the loop was still waiting when the script ended.
enum class Outcome { hands_over, typed, ignored };

// One row of the dispatch table. The last two members belong to one outcome each: action is
// compared for hands_over and code for typed, so ignored rows leave both out.
struct KeyCase {
    FormMode mode;
    int page;
    const char* keys;
    Outcome outcome;
    // Typed rows pass {} here merely to reach code; the value is not looked at for them.
    FormAction action = FormAction::leave;  // hands_over
    // A typed function key stores 168 plus its number: F2 gives 170 and F9 gives 177.
    int code = 0;                           // typed: the character stored
};

constexpr auto A = Outcome::hands_over;
constexpr auto T = Outcome::typed;
constexpr auto I = Outcome::ignored;
using FA = FormAction;
constexpr auto NEW = FormMode::new_entry;
constexpr auto EDIT = FormMode::edit_entry;
constexpr auto CRIT = FormMode::search_criteria;
constexpr auto RES = FormMode::search_result;
constexpr auto ALPHA = FormMode::alpha_listing;
// This is the mode deleted_search; the Del key does not appear in the table.
constexpr auto DEL = FormMode::deleted_search;
constexpr auto GATHER = FormMode::alpha_gather;

// The same key can differ by page as well as by mode: in new_entry F6 does nothing on page 1 but
// is typed as 174 on pages 2 and 3. In edit_entry code 200 is typed on page 1 and ignored on page
// 3, where 168 is still typed. A change to the dispatch has to be checked against the rows for the
// upper pages too.
const KeyCase key_cases[] = {
    // Page 1, new_entry: F2, F4, F7, F8, F9 are typed; F6 does nothing.
    {NEW, 1, "{F1}", A, FA::search_screen},
    {NEW, 1, "{F2}", T, {}, 170},
    {NEW, 1, "{F3}", A, FA::copy_entry},
    {NEW, 1, "{F4}", T, {}, 172},
    {NEW, 1, "{F5}", A, FA::save},
    {NEW, 1, "{F6}", I},
    {NEW, 1, "{F7}", T, {}, 175},
    {NEW, 1, "{F8}", T, {}, 176},
    {NEW, 1, "{F9}", T, {}, 177},
    {NEW, 1, "{ESC}", A, FA::leave},
    {NEW, 1, "{F10}", A, FA::leave},
    {NEW, 1, "q", T, {}, 'q'},
    {NEW, 1, "{#200}", T, {}, 200},
    {NEW, 1, "{HOME}", I},
    {NEW, 1, "{PGUP}", I},
    // Page 1, edit_entry.
    {EDIT, 1, "{F1}", A, FA::previous_entry},
    {EDIT, 1, "{F2}", A, FA::next_entry},
    {EDIT, 1, "{F3}", A, FA::print_entry},
    {EDIT, 1, "{F4}", A, FA::toggle_deleted},
    {EDIT, 1, "{F5}", A, FA::save},
    {EDIT, 1, "{F6}", I},
    {EDIT, 1, "{F7}", T, {}, 175},
    {EDIT, 1, "{F8}", T, {}, 176},
    {EDIT, 1, "{F9}", A, FA::edit_selection},
    {EDIT, 1, "{F10}", A, FA::leave},
    {EDIT, 1, "{#200}", T, {}, 200},
    // Page 1, the print/search screen: F5 is typed.
    {CRIT, 1, "{F1}", A, FA::help_lines},
    {CRIT, 1, "{F2}", A, FA::toggle_output},
    {CRIT, 1, "{F3}", A, FA::list_sequentially},
    {CRIT, 1, "{F4}", A, FA::list_alphabetically},
    {CRIT, 1, "{F5}", T, {}, 173},
    {CRIT, 1, "{F6}", A, FA::normal_search},
    {CRIT, 1, "{F7}", A, FA::find_deleted},
    {CRIT, 1, "{F8}", A, FA::non_indexed_search},
    {CRIT, 1, "{F9}", A, FA::restart_search_screen},
    {CRIT, 1, "{F10}", A, FA::leave},
    {CRIT, 1, "7", T, {}, '7'},
    {FormMode::search_setup, 1, "{F5}", T, {}, 173},  // the screen's keys while it paints
    // Page 1, search_result.
    {RES, 1, "{F1}", A, FA::search_again},
    {RES, 1, "{F2}", A, FA::search_again_backwards},
    {RES, 1, "{F3}", A, FA::print_entry},
    {RES, 1, "{F4}", T, {}, 172},
    {RES, 1, "{F5}", A, FA::save},
    {RES, 1, "{F6}", I},
    {RES, 1, "{F7}", T, {}, 175},
    {RES, 1, "{F9}", A, FA::end_search},
    {RES, 1, "{F10}", A, FA::leave},
    // Page 1, the other result modes: F2 and F3 are typed.
    {ALPHA, 1, "{F1}", A, FA::search_again},
    {ALPHA, 1, "{F2}", T, {}, 170},
    {ALPHA, 1, "{F3}", T, {}, 171},
    {ALPHA, 1, "{F5}", A, FA::save},
    {ALPHA, 1, "{F6}", I},
    {ALPHA, 1, "{F9}", A, FA::end_search},
    {DEL, 1, "{F1}", A, FA::search_again},
    {DEL, 1, "{F3}", T, {}, 171},
    {DEL, 1, "{F9}", A, FA::end_search},
    {GATHER, 1, "{F2}", T, {}, 170},
    {GATHER, 1, "{F10}", A, FA::leave},
    // Pages 2 and 3, new_entry: everything but F5 and ESC is typed, F6 too.
    {NEW, 2, "{F1}", T, {}, 169},
    {NEW, 2, "{F6}", T, {}, 174},
    {NEW, 3, "{F6}", T, {}, 174},
    {NEW, 2, "{F9}", T, {}, 177},
    {NEW, 2, "{F5}", A, FA::save},
    {NEW, 3, "{F10}", A, FA::leave},
    // Pages 2 and 3, edit_entry: every function key but F5 does nothing.
    {EDIT, 2, "{F1}", I},
    {EDIT, 2, "{F2}", I},
    {EDIT, 2, "{F3}", I},
    {EDIT, 2, "{F4}", I},
    {EDIT, 2, "{F6}", I},
    {EDIT, 2, "{F7}", I},
    {EDIT, 2, "{F8}", I},
    {EDIT, 3, "{F9}", I},
    {EDIT, 3, "{#200}", I},
    {EDIT, 3, "{#168}", T, {}, 168},
    {EDIT, 2, "{F5}", A, FA::save},
    {EDIT, 3, "{F10}", A, FA::leave},
    // Pages 2 and 3, the print/search screen.
    {CRIT, 2, "{F1}", T, {}, 169},
    {CRIT, 2, "{F5}", T, {}, 173},
    {CRIT, 2, "{F6}", A, FA::normal_search},
    {CRIT, 3, "{F7}", A, FA::find_deleted},
    {CRIT, 3, "{F8}", A, FA::non_indexed_search},
    {CRIT, 2, "{F9}", T, {}, 177},
    {CRIT, 3, "{F10}", A, FA::leave},
    // Pages 2 and 3, result modes: F9 ends the listing, F1 searches again.
    {RES, 2, "{F1}", A, FA::search_again},
    {RES, 2, "{F2}", T, {}, 170},
    {RES, 3, "{F9}", A, FA::end_of_listing},
    {RES, 3, "{F5}", A, FA::save},
    {ALPHA, 3, "{F1}", A, FA::search_again},
    {ALPHA, 2, "{F9}", A, FA::end_of_listing},
    {ALPHA, 2, "{F3}", T, {}, 171},
    {GATHER, 2, "{F10}", A, FA::leave},
};

TEST(FormKeys, DispatchByModeAndPage) {
    for (const KeyCase& c : key_cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.mode) << ", page " << c.page << ", keys "
                                          << c.keys);
        // Level 5 gives the form all three pages, so a row may name any of them. A new form per
        // row keeps typed cells, cursor and beeps from reaching the next row.
        Form f(5, c.mode);
        f.open_page(c.page);
        // The cursor starts in this field's first cell, so a typed character must appear there.
        // Its buffer row is used because the cells are not stored under screen rows.
        const FormField& first = page_fields(c.page).front();
        const auto got = f.run(c.keys);
        switch (c.outcome) {
        case Outcome::hands_over:
            // An assertion and not an expectation, because the next check dereferences the result.
            // A failure here leaves the test, so the remaining rows are not run.
            ASSERT_TRUE(got.has_value());
            // Comparing the names makes a failure print readable actions.
            EXPECT_EQ(action_name(*got), action_name(c.action));
            EXPECT_EQ(f.app.form.form_page, c.page);
            break;
        case Outcome::typed:
            // The streamed message is evaluated only when the check fails, which is when there is
            // an action to dereference.
            EXPECT_FALSE(got.has_value()) << action_name(*got);
            EXPECT_EQ(f.app.form.form_cells.get(first.buffer_row, first.first_col), c.code);
            EXPECT_EQ(f.col(), first.first_col + 1);
            break;
        case Outcome::ignored:
            EXPECT_FALSE(got.has_value()) << action_name(*got);
            EXPECT_TRUE(f.app.form.form_cells.empty(first.buffer_row, first.first_col));
            EXPECT_EQ(f.col(), first.first_col);
            EXPECT_EQ(f.app.form.form_page, c.page);
            // Silence is part of being ignored: a refused character would also leave the cell
            // empty and the cursor in place, but with a beep.
            EXPECT_EQ(f.con.bell_count(), 0);
            break;
        }
    }
}

TEST(FormKeys, F10LeavesWithItsEnterStillQueued) {
    Form f(5, FormMode::edit_entry);
    f.open_page(2);
    // F10 arrives as two keys, the second an Enter. The loop returns on the first and leaves the
    // Enter in the queue, so a caller that reads keys next will meet it.
    EXPECT_EQ(f.run("{F10}"), FormAction::leave);
    EXPECT_EQ(f.con.poll_key(), "\r");
}

// A key pressed while an insertion is open. An empty action means that the key closed the
// insertion and was then dropped.
struct InsertCase {
    FormMode mode;
    int page;
    const char* keys;  // after "AB{LEFT}{LEFT}{INS}"
    std::optional<FormAction> action;
};

// Being dispatched without an insertion is not enough: F4 in edit_entry and F9 in search_result
// hand over actions on page 1 in the table above, yet are dropped here. On pages 2 and 3 even ESC
// and F5 are dropped.
TEST(FormKeys, KeyEndingAnInsertionIsDispatchedOnPageOneOnly) {
    const InsertCase cases[] = {
        {NEW, 1, "{ESC}", FA::leave},
        {NEW, 1, "{F10}", FA::leave},
        {NEW, 1, "{F5}", FA::save},
        {EDIT, 1, "{F5}", FA::save},
        {EDIT, 1, "{F4}", std::nullopt},  // ends the insertion and is dropped
        {EDIT, 1, "{F1}", std::nullopt},
        {CRIT, 1, "{F6}", FA::normal_search},
        {CRIT, 1, "{F8}", FA::non_indexed_search},
        {RES, 1, "{F9}", std::nullopt},
        {NEW, 2, "{ESC}", std::nullopt},
        {EDIT, 3, "{F5}", std::nullopt},
        {CRIT, 2, "{F6}", std::nullopt},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.mode) << ", page " << c.page << ", keys "
                                          << c.keys);
        Form f(5, c.mode);
        f.open_page(c.page);
        // Ins is pressed on A and the tested key follows at once, so it meets an insertion that
        // has taken no character yet.
        const auto got = f.run(std::string("AB{LEFT}{LEFT}{INS}") + c.keys);
        EXPECT_EQ(got.has_value(), c.action.has_value());
        // Both sides are tested before being dereferenced; a mismatch has already been reported by
        // the line above.
        if (got && c.action) {
            EXPECT_EQ(action_name(*got), action_name(*c.action));
        }
        // Whatever becomes of the key, the insertion sign must be gone from the page it was shown
        // on.
        EXPECT_EQ(f.con.page(c.page).text(1, 1, 6), bar(6));
    }
}

TEST(FormKeys, InsertionEndingKeyTypedWhereTheTableSaysTyped) {
    Form f(1, FormMode::new_entry);
    f.open_page(1);
    // X goes in at column 7 and moves A to column 8, under the cursor. F7 ends the insertion and
    // is then typed there as 175, so A is lost, B stays and the cursor moves on to column 9.
    EXPECT_FALSE(f.run("AB{LEFT}{LEFT}{INS}X{F7}"));
    // The literal is split because B is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    EXPECT_EQ(f.cells(4, 7, 46).substr(0, 3), "X\xAF" "B");  // F7 overtypes A
    EXPECT_EQ(f.col(), 9);
}

TEST(FormKeys, F10DuringInsertionOnPageTwoEndsItAndItsEnterMovesOn) {
    Form f(5, FormMode::new_entry);
    f.open_page(2);
    // The first of F10's two keys ends the insertion and is dropped, so the form is not left. The
    // Enter behind it then acts as usual and moves from row 8 to row 10.
    EXPECT_FALSE(f.run("{INS}{F10}"));
    EXPECT_EQ(f.row(), 10);
    EXPECT_EQ(f.con.text_at(1, 1, 6), bar(6));
}

TEST(FormKeys, PgDnOnlyToPagesTheLevelHas) {
    struct Case {
        int level;
        int from;
        int to;
    };
    // Page 2 needs level 3 and page 3 needs level 5; below that PgDn stays where it is. Level 4
    // still stops at page 2.
    const Case cases[] = {{1, 1, 1}, {2, 1, 1}, {3, 1, 2}, {3, 2, 2}, {4, 2, 2}, {5, 2, 3}, {5, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level << ", page " << c.from);
        Form f(c.level);
        f.open_page(c.from);
        EXPECT_FALSE(f.run("{PGDN}"));
        EXPECT_EQ(f.app.form.form_page, c.to);
        EXPECT_EQ(f.con.active_page(), c.to);
        // The index is the page number, so page 2 must be marked as painted exactly when the form
        // has reached it.
        EXPECT_EQ(f.app.form.page_painted[2], c.to >= 2);
    }
}

TEST(FormKeys, ActionFromAnUpperPageAfterMovingThere) {
    Form f(5, FormMode::search_result);
    f.open_page(1);
    // F9 gives end_of_listing on page 3 but end_search on page 1, so the two runs also show that
    // the page in force when the key arrives decides the action.
    EXPECT_EQ(f.run("{PGDN}{PGDN}X{F9}"), FormAction::end_of_listing);
    EXPECT_EQ(f.app.form.form_page, 3);
    EXPECT_EQ(f.cells(19, 14, 48), "X");
    // The caller runs the loop again on the same page.
    EXPECT_EQ(f.run("{PGUP}{PGUP}{F9}"), FormAction::end_search);
    EXPECT_EQ(f.app.form.form_page, 1);
}

TEST(FormKeys, PageOneLoopSetsNormalColoursAndShowsTheCursor) {
    Form f(1);
    f.open_page(1);
    f.app.reverse_colours();
    f.app.form.cursor_row = 6;
    f.app.form.cursor_col = 20;
    // An empty script stops the loop at its first wait for a key, leaving just what it sets up on
    // entry: normal colours in place of the reversed ones, and a visible cursor at the stored
    // position inside the field on row 6.
    EXPECT_FALSE(f.run(""));
    EXPECT_EQ(f.con.colours(), normal);
    EXPECT_EQ(f.con.cursor(), (console::Cursor{6, 20, true}));
}

TEST(FormKeys, ShowAndLoopRunsThePageOneLoop) {
    Form f(3, FormMode::edit_entry);
    f.open_page(2);
    // Changed after painting, when the form was built with entry 12, so the 5 in the heading must
    // have been written by the call below.
    f.app.catalogue.current_entry = 5;
    f.con.type("{F2}");
    // On page 2 F2 does nothing in edit_entry, so getting next_entry proves that the call went
    // back to page 1. Were the key ignored, the exhausted script would throw, as this call does
    // not go through run.
    EXPECT_EQ(show_and_loop(f.app), FormAction::next_entry);
    EXPECT_EQ(f.con.text_at(1, 60, 18), " ENTRY:          5");
}

}  // namespace
}  // namespace velm::form
