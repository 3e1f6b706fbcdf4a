// Alphabetical listings (F4) through the whole program.
#include <gtest/gtest.h>

#include "search/listings.hpp"
#include "search_fixture.hpp"

namespace velm {
namespace {

using app::Place;
using testing::Item;
using testing::keyed;
using testing::padded;
using testing::ProgramRun;
using testing::run_noting;
using testing::times;

using Shown = std::vector<std::int64_t>;

// TYPE keys: ANVIL (3), BELL A (2), BELL B (1), BELLOW (5), CUP (4).
// DESCRIPTION keys: APPLE (2), KIWI (4), MANGO (3), ZEBRA (1).
std::vector<Item> items() {
    // Entry numbers follow the position in this list, from 1. BELLOW has no DESCRIPTION key and
    // the sixth entry has neither key, so 5 is missing from the F2 results and 6 from both.
    // Reordering the list changes the numbers expected throughout these tests.
    return {keyed("BELL B", "ZEBRA"), keyed("BELL A", "APPLE"), keyed("ANVIL", "MANGO"),
            keyed("CUP", "KIWI", storage::entry_status::deleted), keyed("BELLOW", ""), keyed("", "")};
}

// The catalogue is written without its index files, so F4 ends at the message instead of the menu.
// The second run enters at that wait, and its X is the key that leads back to the main menu.
TEST(AlphaListing, TheIndexIsRequired) {
    ProgramRun p;
    testing::write_catalogue(p, items());
    p.run("3{F4}");
    EXPECT_EQ(p.text_at(5, 10, 39), "INDEXING IS REQUIRED FOR THIS FUNCTION.");
    EXPECT_EQ(p.text_at(7, 10, 45), "THE INDEX IS OFF OR THERE IS NO INDEX FOR THE");
    EXPECT_EQ(p.text_at(9, 10, 22), "SELECTED CATALOG FILE.");
    EXPECT_EQ(p.text_at(10, 10, 25), "Push any key for menu... ");
    p.run_from(Place::alpha_listing, "X");
    EXPECT_EQ(p.text_at(19, 30, 19), "Select a function: ");
}

// X and F5 leave the menu standing because the text is read after both were pressed. F10 is the
// way out, back to the main menu.
TEST(AlphaListing, TheMenuWaitsForF1F2OrF3) {
    ProgramRun p;
    testing::indexed_catalogue(p, items());
    p.run("3{F4}X{F5}");
    EXPECT_EQ(p.text_at(19, 48, 17), "LIST ALL ENTRIES:");
    EXPECT_EQ(p.text_at(21, 48, 29), "F1 - Alphabetically by Title ");
    EXPECT_EQ(p.text_at(22, 48, 31), "F2 - Alphabetically by Subject.");
    EXPECT_EQ(p.text_at(23, 48, 30), "F3 - Alphabetically by Descrip");
    p.run_from(Place::form_loop, "{F4}{F10}");
    EXPECT_EQ(p.text_at(19, 30, 19), "Select a function: ");
}

TEST(AlphaListing, WhereTheListingStarts) {
    struct Case {
        std::string keys;
        Shown shown;
    };
    // A criterion sets where the listing begins and does not filter it: BEL seeks to BELL A (2),
    // and the walk still ends with CUP (4), which does not begin with BEL. KIWI under F2 likewise
    // leaves out only APPLE (2), which sorts before it.
    const std::vector<Case> cases = {
        {"{F4}{F1}", {3, 2, 1, 5, 4}},                  // every TYPE key, the deleted entry too
        {"BEL{F4}{F1}", {2, 1, 5, 4}},                  // from the first key beginning with BEL to the end
        {"BEL{F4}{F2}", {2, 4, 3, 1}},                  // only the listing index's own criterion counts
        {"BEL{ENTER}MANGO{F4}{F1}", {2, 1, 5, 4}},
        {"{ENTER}KIWI{F4}{F2}", {4, 3, 1}},
    };
    for (const Case& c : cases) {
        ProgramRun p;
        testing::indexed_catalogue(p, items());
        // One F1 for each entry after the first, one more to pass the last.
        EXPECT_EQ(run_noting(p, "3" + c.keys + times(static_cast<int>(c.shown.size()), "{F1}")), c.shown) << c.keys;
        EXPECT_EQ(p.text_at(18, 48, 22), "NO OTHER MATCHES FOUND") << c.keys;
    }
}

TEST(AlphaListing, AShownEntryWaitsOnTheForm) {
    ProgramRun p;
    testing::indexed_catalogue(p, items());
    p.run("3{F4}{F2}");
    // The listing stays in its own form mode while an entry is shown, which is what lets the next
    // F1 on the form go on to the following key.
    EXPECT_EQ(p.app->form.form_mode, app::FormMode::alpha_listing);
    EXPECT_EQ(p.text_at(22, 48, 21), std::string(21, ' '));  // SORTING BY ... gone with the delivery
    EXPECT_EQ(p.text_at(6, 14, 5), "APPLE");
    EXPECT_EQ(p.text_at(1, 60, 18), " ENTRY:          2");
    EXPECT_EQ(p.text_at(25, 1, 19), " F1 - SEARCH AGAIN ");
}

// OTHER (2) sorts first, then the three SAME keys as 1, 3, 4. The menu's F1 shows the first, three
// more show the rest, and the fourth runs past the end.
TEST(AlphaListing, EqualKeysInTheOrderTheyWereAdded) {
    ProgramRun p;
    testing::indexed_catalogue(p, {keyed("SAME", ""), keyed("OTHER", ""), keyed("SAME", ""), keyed("SAME", "")});
    EXPECT_EQ(run_noting(p, "3{F4}{F1}" + times(4, "{F1}")), (Shown{2, 1, 3, 4}));
}

// The index files exist here but hold no key, since the one entry has both fields empty. That is
// not the error of a missing index: the listing ends at once, with NO ENTRY where the number would
// stand.
TEST(AlphaListing, AnEmptyIndexListsNoEntry) {
    ProgramRun p;
    testing::indexed_catalogue(p, {keyed("", "")});
    EXPECT_TRUE(run_noting(p, "3{F4}{F1}").empty());
    EXPECT_EQ(p.text_at(18, 48, 22), "NO OTHER MATCHES FOUND");
    EXPECT_EQ(p.text_at(1, 60, 18), "NO ENTRY          ");
}

// ZZ sorts after CUP, the last TYPE key, so the seek finds nothing to start from. This differs
// from a listing that runs out: the job stops at a message and the index is switched off.
TEST(AlphaListing, ACriterionNotInTheIndexEndsTheJob) {
    ProgramRun p;
    testing::indexed_catalogue(p, items());
    p.run("3ZZ{F4}{F1}");
    EXPECT_EQ(p.text_at(22, 1, 37), "NOT FOUND IN INDEX.  Push any key... ");
    EXPECT_FALSE(p.app->index_on);
}

TEST(AlphaListing, IndexFilesGoneSinceTheReload) {
    ProgramRun p;
    testing::indexed_catalogue(p, items());
    // The form must be reached before the files go, so that the program has already accepted the
    // index; the listing then meets their absence by itself.
    p.run("3");
    for (const char* n : {"VELMXX01.NDX", "VELMXX02.NDX", "VELMXX03.NDX"})
        std::filesystem::remove(p.dir.path() / n);
    p.run_from(Place::form_loop, "{F4}{F1}");
    EXPECT_EQ(p.text_at(20, 48, 26), "THERE IS NO INDEX FILE FOR");
    EXPECT_EQ(p.text_at(21, 48, 23), "THE SELECTED DATA FILE.");
    EXPECT_EQ(p.text_at(22, 48, 25), "Push any key for menu... ");
}

TEST(AlphaListing, PrintedWithItsHeaderAndStoppedByF9) {
    ProgramRun p;
    testing::indexed_catalogue(p, items());
    const std::string line_cp = times(4, "{F2}");
    p.run("3" + line_cp + "{F4}{F1}");
    const auto& lines = p.printer.lines();
    // Three header lines, one line for each of the five TYPE keys, and the closing form feed. The
    // line count checked below is 8, so the form feed is not counted in it.
    ASSERT_EQ(lines.size(), 3u + 5 + 1);
    EXPECT_EQ(lines[0], "ALPHABETICAL LISTING OF ALL ENTRIES");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[3], padded("ANVIL", 20) + " - " + padded("MANGO", 35) + std::string(12, ' '));
    EXPECT_EQ(lines.back(), "\f");
    EXPECT_EQ(p.app->search.page_line_count, 3 + 5);
    // F9 while it runs: the entry after the first is not printed, nor a total.
    ProgramRun q;
    testing::indexed_catalogue(q, items());
    q.run("3" + line_cp + "{F4}{F1}{AFTER 1}{F9}");
    EXPECT_EQ(q.printer.lines().size(), 4u);
    EXPECT_EQ(q.text_at(14, 48, 21), "ENTER THE INFORMATION");
}

TEST(AlphaListing, ToTheReportFile) {
    ProgramRun p;
    testing::indexed_catalogue(p, items());
    // Five presses of F2 choose one-line output to disk, where the file name is asked for before
    // the menu of F1 to F3. CU starts at CUP, the last key, so one entry follows the header. The
    // file has no form feed, and its line has one blank more before the year than the printed one.
    p.run('3' + times(5, "{F2}") + "CU{F4}ALPHA{ENTER}{F1}");
    EXPECT_EQ(p.dir.read("ALPHA.DOC"), "ALPHABETICAL LISTING OF ALL ENTRIES\n\n\n" + padded("CUP", 20) + " - " +
                                           padded("KIWI", 35) + std::string(13, ' ') + "\n");
}

TEST(AlphaListing, AnIndexThatCannotBeReadOnEndsTheListing) {
    ProgramRun p;
    std::vector<Item> list;
    // Numbers from 10 to 21 keep two digits, so key order and entry order agree and the break
    // falls after a known entry.
    for (int i = 0; i < 12; ++i) list.push_back(keyed("KEY " + std::to_string(10 + i), ""));
    testing::indexed_catalogue(p, list);
    // Built leaves first: block 2 holds keys 11 and 12; its count is spoiled.
    testing::patch_file(p, "VELMXX01.NDX", 2 * 512, std::string("\xFF\0\0\0", 4));
    p.run('3' + times(4, "{F2}") + "{F4}{F1}");
    // The ten entries of the first leaf are printed before the damaged one is met, and the page is
    // still closed with a form feed: 3 + 10 + 1 lines.
    EXPECT_EQ(p.printer.lines().size(), 3u + 10 + 1);
    EXPECT_EQ(p.text_at(21, 48, 25), "INDEXING ERROR CODE  120 ");
    EXPECT_EQ(p.text_at(18, 48, 22), "NO OTHER MATCHES FOUND");
}

// F5 shows the saved entry again, hence the doubled 1. The next F1 goes on from the place the
// listing had, to 2, and not from the moved key, which would skip to 4. Entry 1 then turns up once
// more at its new place after 3.
TEST(AlphaListing, ASaveKeepsTheListingsPlace) {
    ProgramRun p;
    testing::indexed_catalogue(p, {keyed("SAME", ""), keyed("SAME", ""), keyed("SAME", ""), keyed("ZED", "")});
    // Entry 1 saved: its key now comes after those of 2 and 3.
    EXPECT_EQ(run_noting(p, "3{F4}{F1}{F5}" + times(5, "{F1}")), (Shown{1, 1, 2, 3, 1, 4}));
    EXPECT_EQ(p.text_at(18, 48, 22), "NO OTHER MATCHES FOUND");
    // The last entry saved: the listing ends after it.
    ProgramRun q;
    testing::indexed_catalogue(q, {keyed("A", ""), keyed("B", "")});
    EXPECT_EQ(run_noting(q, "3{F4}{F1}{F1}{F5}{F1}"), (Shown{1, 2, 2}));
    EXPECT_EQ(q.text_at(18, 48, 22), "NO OTHER MATCHES FOUND");
}

}  // namespace
}  // namespace velm
