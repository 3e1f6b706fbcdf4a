// Range listings (F3) through the whole program.
#include "search/listings.hpp"

#include <gtest/gtest.h>

#include "search_fixture.hpp"

namespace velm {
namespace {

using app::Place;
using testing::padded;
using testing::ProgramRun;
using testing::times;

// The number of F2 presses picks the output: none leaves the listing on the form, two give single
// sheets, four one printed line an entry, five one line an entry to disk.
const std::string line_cp = times(4, "{F2}");

// The line expected for entry n of the numbered catalogue, 70 characters in all: 20 + 3 + 35 + 2 +
// 10. For 5 the fields are ITEM 5, NUMBER 5 and 195.
std::string one_line(int n) {
    const std::string k = std::to_string(n);
    return padded("ITEM " + k, 20) + " - " + padded("NUMBER " + k, 35) + "  " + padded("19" + k, 10);
}

// 30 is above the 25 entries, so the typed number is wiped and the same prompt waits again. The
// blank row 22 shows that the prompt for the end has not been reached.
TEST(ListRange, AStartBeyondTheCountIsRefused) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(25));
    p.run("3{F3}30{ENTER}");
    EXPECT_EQ(p.text_at(23, 48, 28), "THERE ARE ONLY  25  ENTRIES.");
    EXPECT_EQ(p.text_at(20, 48, 30), "Entry # to start with:        ");
    EXPECT_EQ(p.text_at(22, 48, 21), std::string(21, ' '));
}

// No catalogue is written, so the count is 0 and even the lowest start, 1, lies beyond it.
TEST(ListRange, AnEmptyCatalogueRefusesEveryStart) {
    ProgramRun p;
    p.run("3{F3}1{ENTER}");
    EXPECT_EQ(p.text_at(23, 48, 27), "THERE ARE ONLY  0  ENTRIES.");
}

// Start and end may be equal. The printed output is the entry alone, with no header, total or form
// feed, and the job then waits for a key.
TEST(ListRange, OneEntryAndTheEndOfTheListing) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(25));
    p.run("3" + line_cp + "{F3}5{ENTER}5{ENTER}");
    EXPECT_EQ(p.printer.lines(), std::vector<std::string>{one_line(5)});
    EXPECT_EQ(p.text_at(1, 60, 18), "LISTING:         5");
    EXPECT_EQ(p.text_at(16, 48, 14), "END OF LISTING");
    EXPECT_EQ(p.text_at(17, 48, 28), "Push any key to continue... ");
    EXPECT_EQ(p.text_at(25, 69, 12), " F10 - EXIT ");
}

// An end below the start gets the same message as a number above the count. Only the end is asked
// for again: in the second run 6 completes the range that began with 5.
TEST(ListRange, AnEndBelowTheStartIsRefusedAndTheStartStands) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(25));
    p.run("3" + line_cp + "{F3}5{ENTER}3{ENTER}");
    EXPECT_EQ(p.text_at(23, 48, 28), "THERE ARE ONLY  25  ENTRIES.");
    EXPECT_EQ(p.text_at(22, 48, 30), "Entry # to end with:          ");
    ProgramRun q;
    testing::write_catalogue(q, testing::numbered_items(25));
    q.run("3" + line_cp + "{F3}5{ENTER}3{ENTER}6{ENTER}");
    EXPECT_EQ(q.printer.lines(), (std::vector<std::string>{one_line(5), one_line(6)}));
}

TEST(ListRange, LettersBeforeTheFirstDigitAreIgnored) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(25));
    p.run("3" + line_cp + "{F3}A{F1}{UP}7{ENTER}8{ENTER}");
    EXPECT_EQ(p.printer.lines(), (std::vector<std::string>{one_line(7), one_line(8)}));
}

// One control character comes before the first digit, one after it and one at the second prompt.
// Each rings the bell once and leaves the number as typed, which gives the three bells and the
// range 7 to 8.
TEST(ListRange, ControlCharactersAreNeverTypedIntoTheNumbers) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(25));
    p.run("3" + line_cp + "{F3}{#3}7{#26}{ENTER}{#19}8{ENTER}");
    EXPECT_EQ(p.printer.lines(), (std::vector<std::string>{one_line(7), one_line(8)}));
    EXPECT_EQ(p.console.bell_count(), 3);
}

// A start of 2.5 is accepted and the listing begins at the next whole number, 3.
TEST(ListRange, AFractionalRangeListsTheWholeNumbersInIt) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(25));
    p.run("3" + line_cp + "{F3}2.5{ENTER}4{ENTER}");
    EXPECT_EQ(p.printer.lines(), (std::vector<std::string>{one_line(3), one_line(4)}));
}

// F10 at the first prompt and Escape at the second both drop the range and return to the main
// menu.
TEST(ListRange, EscapeAtAPromptStartsOver) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(5));
    p.run("3{F3}{F10}");
    EXPECT_EQ(p.text_at(19, 30, 19), "Select a function: ");
    ProgramRun q;
    testing::write_catalogue(q, testing::numbered_items(5));
    q.run("3{F3}1{ENTER}{ESC}");
    EXPECT_EQ(q.text_at(19, 30, 19), "Select a function: ");
}

// On the form the listing moves from entry 1 to 2 without a key between them. A deleted entry
// keeps its place in the range and is marked, where an indexed search would pass over it.
TEST(ListRange, DeletedEntriesAreListedOnTheForm) {
    ProgramRun p;
    auto items = testing::numbered_items(3);
    items[1].status = storage::entry_status::deleted;
    testing::write_catalogue(p, items);
    p.run("3{F3}1{ENTER}2{ENTER}");
    EXPECT_EQ(p.text_at(4, 60, 15), " ENTRY DELETED ");
    EXPECT_EQ(p.text_at(4, 7, 6), "ITEM 2");
}

TEST(ListRange, OneLinePagesBreakAfterFiftySixLines) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(60));
    p.run("3" + line_cp + "{F3}1{ENTER}60{ENTER}");
    const auto& lines = p.printer.lines();
    // Sixty entry lines and one form feed, which stands at index 56 after the first 56 entries;
    // the last four follow on the second page.
    ASSERT_EQ(lines.size(), 61u);
    EXPECT_EQ(lines[56], "\f");
    EXPECT_EQ(lines.back(), one_line(60));  // no form feed at the end
}

TEST(ListRange, SingleSheetsAskForANewSheet) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(12));
    p.run("3{F2}{F2}{F3}1{ENTER}12{ENTER}");
    // At five lines an entry, eleven entries fill 55 lines and the form feed is the 56th. The
    // twelfth waits for the key, after which the count is 60 + 1 and both prompt rows are blank
    // again.
    EXPECT_EQ(p.printer.lines().size(), 56u);
    EXPECT_EQ(p.printer.lines().back(), "\f");
    EXPECT_EQ(p.text_at(21, 1, 39), "Put a new sheet of page in the printer.");
    EXPECT_EQ(p.text_at(22, 1, 28), "Push any key to continue... ");
    ProgramRun q;
    testing::write_catalogue(q, testing::numbered_items(12));
    q.run("3{F2}{F2}{F3}1{ENTER}12{ENTER}X");
    EXPECT_EQ(q.printer.lines().size(), 61u);
    EXPECT_EQ(q.printer.lines().back(), std::string(79, '-'));
    EXPECT_EQ(q.text_at(21, 1, 39), std::string(39, ' '));
    EXPECT_EQ(q.text_at(22, 1, 39), std::string(39, ' '));
}

TEST(ListRange, DiskModeWritesTheEntriesWithoutHeaderOrTotal) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(3));
    p.run('3' + times(5, "{F2}") + "{F3}2{ENTER}3{ENTER}LIST{ENTER}");
    // The disk line has three blanks before the year where the printed line has two, so one_line
    // cannot be used here.
    const auto line = [](int n) {
        const std::string k = std::to_string(n);
        return padded("ITEM " + k, 20) + " - " + padded("NUMBER " + k, 35) + "   " + padded("19" + k, 10) + "\n";
    };
    EXPECT_EQ(p.dir.read("LIST.DOC"), line(2) + line(3));
}

// F9 takes effect after one line and only holds the listing: with one more key the other nine
// entries are printed.
TEST(ListRange, F9PausesTheListing) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(10));
    p.run("3" + line_cp + "{F3}1{ENTER}10{ENTER}{AFTER 0}{F9}");
    EXPECT_EQ(p.printer.lines().size(), 1u);
    ProgramRun q;
    testing::write_catalogue(q, testing::numbered_items(10));
    q.run("3" + line_cp + "{F3}1{ENTER}10{ENTER}{AFTER 0}{F9}X");
    EXPECT_EQ(q.printer.lines().size(), 10u);
}

TEST(EndOfListing, F9OnPageTwoOfAShownResult) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(3), 3);
    p.run("3ITEM 2{F6}{PGDN}{F9}");
    EXPECT_EQ(p.text_at(16, 48, 14), "END OF LISTING");
    // ITEM 2 was found with a value, so a zero here means the total was cleared when F9 ended the
    // search. The next key brings back an empty form on its first page.
    EXPECT_EQ(p.app->form.running_total, 0);
    ProgramRun q;
    testing::write_catalogue(q, testing::numbered_items(3), 3);
    q.run("3ITEM 2{F6}{PGDN}{F9}X");
    EXPECT_EQ(q.text_at(14, 48, 21), "ENTER THE INFORMATION");
    EXPECT_EQ(q.console.active_page(), 1);
}

}  // namespace
}  // namespace velm
