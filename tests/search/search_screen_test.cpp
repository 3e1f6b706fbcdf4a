// The print/search screen through the whole program.
#include "search/search_screen.hpp"

#include <gtest/gtest.h>

#include "form/form_layout.hpp"
#include "search_fixture.hpp"

namespace velm {
namespace {

using app::OutputMode;
using app::Place;
using testing::padded;
using testing::ProgramRun;

TEST(SearchScreen, MenuItemThreeOpensIt) {
    ProgramRun p;
    p.run("3");
    EXPECT_EQ(p.text_at(1, 18, 23), " PRINT / SEARCH SCREEN ");
    // The label fills eight columns from column 60, so the number's place begins at column 68. The
    // eleven blanks say that no entry number is shown until a search or listing examines an entry.
    EXPECT_EQ(p.text_at(1, 60, 19), " ENTRY: " + std::string(11, ' '));
    EXPECT_EQ(p.text_at(14, 48, 21), "ENTER THE INFORMATION");
    EXPECT_EQ(p.text_at(15, 48, 28), "TO SEARCH FOR               ");
    EXPECT_EQ(p.text_at(22, 1, 13), "[ INDEX OFF ]");
    EXPECT_EQ(p.text_at(25, 15, 17), " F2 - MONITOR    ");
    EXPECT_EQ(p.text_at(25, 48, 16), " F6/7/8 - START ");
    EXPECT_EQ(p.console.char_at(4, 6), 17);
    EXPECT_EQ(p.app->form.form_mode, app::FormMode::search_criteria);
    EXPECT_EQ(p.app->search.output_mode, OutputMode::monitor);
}

TEST(SearchScreen, F2StepsThroughTheOutputModes) {
    // The screen opens in MONITOR, so the sixth press has to come round to it again. Each word is
    // padded to ten characters, so letters left over from a longer word fail the comparison: after
    // CONTINUOUS, SINGLE must blank four of them.
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "CONTINUOUS"}, {2, "SINGLE    "}, {3, "DISK      "},
        {4, "LINE - CP "}, {5, "LINE - DSK"}, {6, "MONITOR   "},
    };
    for (const auto& [presses, word] : cases) {
        ProgramRun p;
        p.run('3' + testing::times(presses, "{F2}"));
        EXPECT_EQ(p.text_at(25, 16, 15), "F2 - " + word) << presses;
    }
}

TEST(SearchScreen, F1ShowsTheHelpLinesInTheSamePlaceEachTime) {
    ProgramRun p;
    p.run("3{F1}");
    const std::string first = p.screen();
    EXPECT_EQ(p.text_at(20, 1, 77), " F2 - TOGGLE OUTPUT                    :  F3 - LIST ALL ENTRIES SEQUENTIALLY ");
    EXPECT_EQ(p.text_at(23, 1, 77), " F9 - CLEAR SCREEN                     :  F10 - RETURN TO THE MAIN MENU      ");
    EXPECT_EQ(p.console.attribute_at(20, 1).bg, 7);  // reverse colours
    // The second F1 is pressed on the same run, with the help lines already displayed. Comparing
    // the whole screen catches lines that scroll or land lower the second time.
    p.run_from(Place::form_loop, "{F1}");
    EXPECT_EQ(p.screen(), first);
}

TEST(SearchScreen, F9EmptiesTheCriteriaOfEveryPage) {
    ProgramRun p;
    testing::write_catalogue(p, {}, 5);
    // Each word is typed on a different page, and F9 comes only after the return to page 1, so it
    // must also clear criteria on pages not displayed.
    p.run("3BELL{PGDN}MINT{PGDN}SHOP{PGUP}{PGUP}{F9}");
    for (const form::FormField& f : form::form_fields) EXPECT_EQ(form::field_text(*p.app, f), "") << f.row;
    EXPECT_EQ(p.app->form.form_page, 1);
    // The four cells that held BELL must show the fill character 177 again, not blanks.
    EXPECT_EQ(p.text_at(4, 7, 4), std::string(4, static_cast<char>(177)));
}

TEST(SearchScreen, F1OnTheNewEntryFormReachesIt) {
    ProgramRun p;
    p.run("1BELL{F1}");
    EXPECT_EQ(p.text_at(1, 18, 23), " PRINT / SEARCH SCREEN ");
    // BELL, typed on the entry form, must not become the TYPE criterion.
    EXPECT_EQ(form::field_text(*p.app, form::form_fields[0]), "");
}

TEST(SearchScreen, F10LeavesForTheMainMenu) {
    ProgramRun p;
    p.run("3BELL{F10}");
    EXPECT_EQ(p.text_at(19, 30, 19), "Select a function: ");
}

TEST(SearchScreen, IndexMarkAndNonIndexedSearchLeaveTheIndexSwitchAsSaved) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(2));
    testing::index_catalogue(p, testing::numbered_items(2));
    p.run("3");
    EXPECT_EQ(p.text_at(22, 1, 12), "[ INDEX ON ]");
    p.run_from(Place::form_loop, "ITEM{F8}");
    EXPECT_EQ(p.text_at(3, 63, 17), "SEQUENTIAL SEARCH");
    // The mark is not rewritten (the search's start blanks rows 20 to 23).
    EXPECT_EQ(p.text_at(22, 1, 13), std::string(13, ' '));
    EXPECT_FALSE(p.app->index_on);
    // Entry 1 begins with ITEM, so the search is waiting on that match with the index still off.
    // F9 ends it, and only then must the switch be back on.
    p.run_from(Place::form_loop, "{F9}");
    EXPECT_TRUE(p.app->index_on);
}

TEST(SearchScreen, AKeyTypedAheadIsDropped) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(3));
    // F10 while the listing runs: its Escape ends the listing, its Enter is
    // dropped when the screen opens, so the cursor stays in TYPE.
    p.run("3{F3}1{ENTER}3{ENTER}{AFTER 0}{F10}");
    EXPECT_EQ(p.text_at(14, 48, 21), "ENTER THE INFORMATION");
    // Row 4 is TYPE. An Enter that got through would have moved the cursor to the next criterion,
    // and the X below would land there.
    EXPECT_EQ(p.app->form.cursor_row, 4);
    p.run_from(Place::form_loop, "X");
    EXPECT_EQ(form::field_text(*p.app, form::form_fields[0]), "X");
}

TEST(SearchScreen, AfterASearchTheModeIsMonitorAndTheFormComplete) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(3));
    // CONTINUOUS: the match is printed, the search ends, a key: the screen.
    p.run("3{F2}ITEM 2{F6}X");
    // The one F2 chose CONTINUOUS. The mode must fall back by itself, or the next search would
    // print instead of stopping at its match.
    EXPECT_EQ(p.app->search.output_mode, OutputMode::monitor);
    EXPECT_EQ(p.text_at(25, 16, 15), "F2 - MONITOR   ");
    // MONITOR: the match is shown on the form, F9 ends the search.
    p.run_from(Place::form_loop, "ITEM 2{F6}{F9}");
    EXPECT_EQ(p.text_at(25, 1, 11), " F1 - HELP ");
    EXPECT_EQ(p.text_at(25, 16, 15), "F2 - MONITOR   ");
    EXPECT_EQ(p.console.char_at(4, 6), 17);
    EXPECT_EQ(p.console.char_at(14, 7), 17);
    // These cells held ITEM while the match was shown.
    EXPECT_EQ(p.text_at(4, 7, 4), std::string(4, static_cast<char>(177)));
    EXPECT_EQ(p.text_at(14, 48, 21), "ENTER THE INFORMATION");
}

}  // namespace
}  // namespace velm
