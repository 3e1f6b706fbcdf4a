// Search by example through the whole program: criteria typed on the
// print/search screen, the matches shown, the endings.
#include "search/search.hpp"

#include <gtest/gtest.h>

#include "search_fixture.hpp"

namespace velm {
namespace {

using app::Place;
using testing::Item;
using testing::ProgramRun;
using testing::run_noting;
using testing::times;

constexpr int deleted = storage::entry_status::deleted;

std::vector<Item> bells() {
    return {
        {"BELL", "SILVER BELL", "ACME", "1890", "", "100", 2, ""},
        {"Bell", "Silver Bell", "acme", "1900", "", "50", 2, ""},
        {"PLATE", "BLUE PLATE", "ACME", "1950", "", "100 DOLLARS", 2, ""},
        {"BELL", "DELETED BELL", "ACME", "", "", "20", deleted, ""},
        {"BELL", "UNDONE BELL", "ACME", "", "", "30", 0, ""},
        {"BELL", "CAST BELL", "SMITH", "", "", "", 2, ""},
        {"GONG", "BELL GONG", "SMITH", "", "", "5", 2, ""},
    };
}

// Keys that move the cursor from TYPE to criterion k (1..6).
std::string to_field(int k) { return times(k - 1, "{ENTER}"); }

TEST(SearchByExample, MatchesByCriteria) {
    struct Case {
        std::string criteria;
        std::vector<std::int64_t> shown;
    };
    const std::vector<Case> cases = {
        {"BELL", {1, 6}},                           // deleted and undone entries are never found
        {"Bell", {2}},                              // upper and lower case differ
        {to_field(2) + "BELL", {1, 6, 7}},          // anywhere in the field
        {to_field(2) + "BELL ", {1, 6, 7}},         // a blank meets a blank or the trailing blanks
        {to_field(2) + "L GONG", {7}},
        {to_field(6) + "100", {1, 3}},              // a value of 100 or more, letters after it
        {to_field(6) + "0", {1, 2, 3, 6, 7}},       // an empty value is 0
        {"BELL" + to_field(6) + "60", {1}},         // every criterion in force must pass
        {"BELL" + to_field(3) + "SMITH", {6}},
        {"BELL" + to_field(6) + " 100", {1, 6}},    // a criterion beginning with a blank is ignored
    };
    for (const Case& c : cases) {
        ProgramRun p;
        testing::write_catalogue(p, bells());
        EXPECT_EQ(run_noting(p, "3" + c.criteria + "{F6}" + times(6, "{F1}")), c.shown) << c.criteria;
    }
}

TEST(SearchByExample, WithoutACriterionInForceItGoesBackToTheScreen) {
    ProgramRun p;
    testing::write_catalogue(p, bells());
    EXPECT_TRUE(run_noting(p, "3" + to_field(2) + " BELL{F6}").empty());
    EXPECT_EQ(p.text_at(14, 48, 21), "ENTER THE INFORMATION");
    EXPECT_EQ(p.app->form.form_mode, app::FormMode::search_criteria);
    // A printer mode has printed the header by then.
    ProgramRun q;
    testing::write_catalogue(q, bells());
    q.run("3{F2}{F6}");
    EXPECT_EQ(q.printer.lines().size(), 12u);
    EXPECT_EQ(q.printer.lines()[0], "LISTING OF ITEMS THAT MATCH THE FOLLOWING:");
    EXPECT_EQ(q.text_at(14, 48, 21), "ENTER THE INFORMATION");
}

TEST(SearchByExample, AnEmptyCatalogueEndsAtOnce) {
    ProgramRun p;
    p.run("3BELL{F6}");
    EXPECT_EQ(p.text_at(18, 48, 22), "NO OTHER MATCHES FOUND");
    EXPECT_EQ(p.text_at(19, 48, 25), "TOTAL VALUE: $       0.00");
    EXPECT_EQ(p.text_at(20, 48, 16), "Push any key... ");
}

TEST(SearchByExample, AShownMatchWaitsOnTheFormWithTheResultKeys) {
    ProgramRun p;
    testing::write_catalogue(p, bells());
    p.run("3" + to_field(2) + "GONG{F6}");
    EXPECT_EQ(p.app->form.form_mode, app::FormMode::search_result);
    EXPECT_EQ(p.text_at(25, 1, 19), " F1 - SEARCH AGAIN ");
    EXPECT_EQ(p.text_at(25, 27, 19), " F5 - SAVE CHANGES ");
    EXPECT_EQ(p.text_at(25, 49, 17), " F9 - END SEARCH ");
    EXPECT_EQ(p.text_at(1, 60, 18), " ENTRY:          7");
    EXPECT_EQ(p.text_at(3, 63, 17), "SEQUENTIAL SEARCH");
    EXPECT_EQ(p.text_at(4, 7, 4), "GONG");
    EXPECT_EQ(p.text_at(14, 48, 21), std::string(21, ' '));
}

TEST(SearchByExample, TheTotalIsTheSumOfTheShownMatches) {
    ProgramRun p;
    testing::write_catalogue(p, bells());
    // Entry 1 shown, saved and shown again (counted twice), then entry 6.
    EXPECT_EQ(run_noting(p, "3BELL{F6}{F5}{F1}{F1}"), (std::vector<std::int64_t>{1, 1, 6}));
    EXPECT_EQ(p.text_at(19, 48, 25), "TOTAL VALUE: $     200.00");
    // Shown, the total is set back to 0 for the next search.
    EXPECT_EQ(p.app->form.running_total, 0);
}

// A value written with a thousands comma counts as the number it shows,
// for the value floor and for the total alike.
TEST(SearchByExample, ValuesWithThousandsCommasCountWhole) {
    const std::vector<Item> items = {
        {"Bell", "BRASS BELL", "", "", "", "226.50", 2, ""},
        {"Bell", "SILVER BELL", "", "", "", "1,234.50", 2, ""},
        {"Bell", "TIN BELL", "", "", "", "12,50", 2, ""},
    };
    ProgramRun p;
    testing::write_catalogue(p, items);
    EXPECT_EQ(run_noting(p, "3Bell{F6}{F1}{F1}{F1}"), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(p.text_at(19, 48, 25), "TOTAL VALUE: $   1,473.00");
    ProgramRun q;
    testing::write_catalogue(q, items);
    EXPECT_EQ(run_noting(q, "3" + to_field(6) + "1,000{F6}{F1}"), (std::vector<std::int64_t>{2}));
}

TEST(SearchByExample, F7FindsOnlyDeletedEntries) {
    ProgramRun p;
    testing::write_catalogue(p, bells());
    EXPECT_EQ(run_noting(p, "3PLATE{F7}{F1}"), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(p.text_at(18, 48, 22), "NO OTHER MATCHES FOUND");
    EXPECT_EQ(p.app->form.form_mode, app::FormMode::deleted_search);
}

TEST(SearchByExample, F2OnASequentialMatchGoesForwards) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(12));
    EXPECT_EQ(run_noting(p, "3ITEM 1{F6}{F2}{F2}"), (std::vector<std::int64_t>{1, 10, 11}));
}

TEST(SearchByExample, F9DuringTheScanKeepsTheTotal) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(30));
    // ITEM 1 shown (worth 1), then F9 while entries 2 to 9 are passed over.
    EXPECT_EQ(run_noting(p, "3ITEM 1{F6}{F1}{AFTER 3}{F9}"), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(p.text_at(14, 48, 21), "ENTER THE INFORMATION");
    EXPECT_EQ(p.app->form.running_total, 1);
    // The next search's total starts from it: ITEM 30 is worth 30.
    p.run_from(Place::form_loop, "ITEM 30{F6}{F1}");
    EXPECT_EQ(p.text_at(19, 48, 25), "TOTAL VALUE: $      31.00");
}

TEST(SearchByExample, F8PausesAndTheSameEntryIsExaminedAgain) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(30));
    run_noting(p, "3ITEM 9{F6}{AFTER 3}{F8}");
    EXPECT_EQ(p.text_at(25, 25, 16), "Push any key... ");
    EXPECT_EQ(p.text_at(25, 1, 12), " F8 - PAUSE ");
    EXPECT_EQ(p.app->search.scan_entry, 3);  // one poll as the search starts, then one per entry
    ProgramRun q;
    testing::write_catalogue(q, testing::numbered_items(30));
    EXPECT_EQ(run_noting(q, "3ITEM 3{F6}{AFTER 3}{F8}X"), (std::vector<std::int64_t>{3}));
    EXPECT_NE(q.text_at(25, 25, 16), "Push any key... ");
}

TEST(SearchByExample, EscapeDuringTheScanStartsOver) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(30));
    p.run("3ITEM 30{F6}{AFTER 3}{F10}");
    EXPECT_EQ(p.text_at(19, 30, 19), "Select a function: ");
    EXPECT_EQ(p.app->form.form_mode, app::FormMode::new_entry);
}

TEST(SearchByExample, EscapeAsTheSearchStartsGoesToTheMenu) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(3));
    // The Enter of the F10 does not choose the highlighted menu item.
    p.run("3ITEM{F6}{AFTER 0}{F10}");
    EXPECT_EQ(p.text_at(19, 30, 19), "Select a function: ");
    EXPECT_NE(p.text_at(1, 18, 26), " INFORMATION ENTRY SCREEN ");
}

TEST(SearchByExample, AdvancedLevelTestsPageTwo) {
    ProgramRun p;
    auto items = testing::numbered_items(4);
    items[2].condition = "MINT";
    testing::write_catalogue(p, items, 3);
    EXPECT_EQ(run_noting(p, "3{PGDN}MINT{F6}"), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(p.console.active_page(), 1);
    p.run_from(Place::form_loop, "{PGDN}");
    EXPECT_EQ(p.text_at(8, 12, 4), "MINT");
}

// Browsing many matches one by one keeps the stack where it was.
std::uintptr_t lowest_frame = UINTPTR_MAX;
std::uintptr_t highest_frame = 0;
int shows = 0;
Place measured_show_match(app::App& a) {
    auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    lowest_frame = std::min(lowest_frame, here);
    highest_frame = std::max(highest_frame, here);
    ++shows;
    return form::show_match(a);
}

TEST(SearchByExample, TwentyThousandMatchesDoNotGrowTheStack) {
    constexpr int count = 20000;
    ProgramRun p;
    testing::write_catalogue(p, std::vector<Item>(count, Item{"A", "", "", "", "", "1", 2, ""}));
    app::PlaceTable places = program::place_table();
    places[static_cast<std::size_t>(Place::show_match)] = measured_show_match;
    p.console.type("3A{F6}" + times(count, "{F1}"));
    try {
        app::run_trampoline(*p.app, places, Place::program_start);
    } catch (const console::ScriptExhausted&) {
    }
    EXPECT_EQ(shows, count);
    EXPECT_EQ(p.text_at(18, 48, 22), "NO OTHER MATCHES FOUND");
    EXPECT_EQ(p.text_at(19, 48, 25), "TOTAL VALUE: $  20,000.00");
    EXPECT_LT(highest_frame - lowest_frame, 256u);
}

}  // namespace
}  // namespace velm
