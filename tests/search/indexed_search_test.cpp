// Searches through the key indexes, with the whole program.
#include "search/indexed_search.hpp"

#include <gtest/gtest.h>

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

// TYPE keys in index order: BELL A, BELL B, BIG BELL, BLUE PLATE, SILVER BELL.
std::vector<Item> bells() {
    return {keyed("BELL A"), keyed("BELL B"), keyed("BIG BELL"), keyed("BLUE PLATE"), keyed("SILVER BELL")};
}

TEST(IndexedSearch, TheWalkRunsFromTheFirstKeyWhileTheFieldHoldsTheCriterion) {
    ProgramRun p;
    testing::indexed_catalogue(p, bells());
    EXPECT_EQ(run_noting(p, "3BELL{F6}{F1}{F1}{F1}"), (Shown{1, 2, 3}));
    EXPECT_EQ(p.text_at(20, 48, 26), "NO OTHER MATCHES IN INDEX.");
    EXPECT_EQ(p.text_at(21, 48, 26), "Push ESC, F1, or any other");
    EXPECT_EQ(p.text_at(22, 48, 29), "key for non-indexed search...");
    // The sequential search finds SILVER BELL too.
    ProgramRun q;
    testing::indexed_catalogue(q, bells());
    EXPECT_EQ(run_noting(q, "3BELL{F8}" + times(4, "{F1}")), (Shown{1, 2, 3, 5}));
}

TEST(IndexedSearch, ACriterionThatNoKeyBeginsWithIsNotFound) {
    for (const char* criterion : {"PLATE", "bell"}) {
        ProgramRun p;
        testing::indexed_catalogue(p, bells());
        EXPECT_TRUE(run_noting(p, std::string("3") + criterion + "{F6}").empty()) << criterion;
        EXPECT_EQ(p.text_at(20, 48, 22), "CAN'T FIND IN INDEX   ") << criterion;
        EXPECT_EQ(p.text_at(21, 48, 26), "Push ESC, F1, or any other");
    }
}

TEST(IndexedSearch, TheDescriptionIndexIsWalkedAndTheTypeTested) {
    ProgramRun p;
    testing::indexed_catalogue(p, {keyed("BELL A", "OLD"), keyed("BELL B", "OLD ONE"), keyed("BIG BELL", "OLD"), keyed("GONG", "OLD"),
                keyed("SILVER BELL", "OLD"), keyed("BELL C", "NEW")});
    // DESCRIPTION keys: NEW, OLD (1, 3, 4, 5), OLD ONE.
    EXPECT_EQ(run_noting(p, "3BELL{ENTER}OLD{F6}" + times(5, "{F1}")), (Shown{1, 3, 5, 2}));
}

TEST(IndexedSearch, ALongCriterionIsLookedUpByItsFirstFortyCharacters) {
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD";
    ProgramRun p;
    testing::indexed_catalogue(p, {keyed("X", forty + "WRONG"), keyed("X", forty + "RIGHT")});
    EXPECT_EQ(run_noting(p, "3{ENTER}" + forty + "RIGHT{F6}{F1}"), (Shown{2}));
    EXPECT_EQ(p.app->search.index_criterion, forty);
}

TEST(IndexedSearch, F2GoesBackInKeyOrder) {
    ProgramRun p;
    auto items = bells();
    items.push_back(keyed("ABELL"));  // before BELL A, and holds BELL
    testing::indexed_catalogue(p, items);
    EXPECT_EQ(run_noting(p, "3BELL{F6}{F2}{F2}"), (Shown{1, 6}));
    EXPECT_EQ(p.text_at(20, 48, 26), "NO OTHER MATCHES IN INDEX.");
    ProgramRun q;
    testing::indexed_catalogue(q, bells());
    EXPECT_EQ(run_noting(q, "3BELL{F6}{F1}{F2}{F2}"), (Shown{1, 2, 1}));
    EXPECT_EQ(q.text_at(20, 48, 26), "NO OTHER MATCHES IN INDEX.");
}

TEST(IndexedSearch, ACandidateThatFailsGoesOnInTheWalksDirection) {
    ProgramRun p;
    // Keys: ABELL (1), ABELL Z (2, deleted), BELL A (3).
    testing::indexed_catalogue(p, {keyed("ABELL"), keyed("ABELL Z", "", storage::entry_status::deleted), keyed("BELL A")});
    EXPECT_EQ(run_noting(p, "3BELL{F6}{F2}"), (Shown{3, 1}));
}

TEST(IndexedSearch, DeletedEntriesAreSkipped) {
    ProgramRun p;
    auto items = bells();
    items[1].status = storage::entry_status::deleted;
    testing::indexed_catalogue(p, items);
    EXPECT_EQ(run_noting(p, "3BELL{F6}{F1}{F1}"), (Shown{1, 3}));
}

TEST(IndexedSearch, ASaveStartsTheWalkOverAtItsFirstMatch) {
    ProgramRun p;
    testing::indexed_catalogue(p, bells());
    EXPECT_EQ(run_noting(p, "3BELL{F6}{F1}{F5}{F1}"), (Shown{1, 2, 2, 1}));
}

TEST(IndexedSearch, ASaveThatTakesAKeyAwayDoesNotLoseTheRun) {
    ProgramRun p;
    testing::indexed_catalogue(p, {keyed("ABC"), keyed("BELL A"), keyed("BELL B"), keyed("BELL C")});
    // BELL A and then BELL B renamed GONG A and GONG B on the form and saved.
    EXPECT_EQ(run_noting(p, "3BELL{F6}GONG{F5}{F1}GONG{F5}{F1}"), (Shown{2, 2, 3, 3, 4}));
}

TEST(IndexedSearch, EntriesWithoutAnEntryNumberArePassedOver) {
    ProgramRun p;
    testing::indexed_catalogue(p, {keyed("BELL A"), keyed("BELL B"), keyed("BELL C"), keyed("BELL D")});
    // One leaf (block 1): the last two entries lose their record numbers.
    for (int i : {2, 3}) testing::patch_file(p, "VELMXX01.NDX", 512 + 4 + 48 * i + 4, std::string(4, '\0'));
    EXPECT_EQ(run_noting(p, "3BELL{F6}{F1}{F1}"), (Shown{1, 2}));
    EXPECT_EQ(p.text_at(20, 48, 26), "NO OTHER MATCHES IN INDEX.");
}

TEST(IndexedSearch, TheFallbackPrompt) {
    // Escape: the end of the search, with the total so far.
    ProgramRun p;
    testing::indexed_catalogue(p, bells());
    run_noting(p, "3BELL{F6}{F1}{F1}{F1}{F10}");
    EXPECT_EQ(p.text_at(18, 48, 22), "NO OTHER MATCHES FOUND");
    EXPECT_EQ(p.text_at(19, 48, 25), "TOTAL VALUE: $       3.00");
    // Another key: the sequential search over the whole catalogue.
    ProgramRun q;
    testing::indexed_catalogue(q, bells());
    EXPECT_EQ(run_noting(q, "3PLATE{F6}X{F1}"), (Shown{4}));
    EXPECT_FALSE(q.app->index_on);
    EXPECT_EQ(q.text_at(3, 63, 17), "SEQUENTIAL SEARCH");
}

TEST(IndexedSearch, F1AtTheFallbackMakesANewEntryOfTheCriteria) {
    ProgramRun p;
    testing::indexed_catalogue(p, bells());
    p.run("3PLATE{F6}{F1}");
    EXPECT_EQ(p.text_at(1, 18, 26), " INFORMATION ENTRY SCREEN ");
    EXPECT_EQ(p.text_at(1, 60, 18), " ENTRY:          6");
    EXPECT_EQ(p.text_at(4, 7, 6), "PLATE" + std::string(1, static_cast<char>(177)));
    p.run_from(Place::form_loop, "{F5}");
    EXPECT_EQ(testing::record_at(p.dir.read("VELM.DAT"), 236, 6).substr(174, 40), padded("PLATE", 40));
}

TEST(IndexedSearch, AnIndexThatCannotBeReadFallsBackToTheSequentialSearch) {
    ProgramRun p;
    testing::indexed_catalogue(p, bells());
    p.run("");
    // Damaged while the program has it open (one found damaged at the start
    // is not opened at all).
    testing::patch_file(p, "VELMXX01.NDX", 512, std::string("\xFF\0\0\0", 4));  // the leaf's count
    p.run_from(Place::main_menu, "3BELL{F6}");
    EXPECT_EQ(p.text_at(20, 1, 54), "7660 - ERROR DETECTED IN SEARCHING INDEX - CODE:  120 ");
    EXPECT_EQ(p.text_at(22, 1, 39), "Push any key for non-indexed search... ");
    EXPECT_FALSE(p.app->index_on);
    EXPECT_EQ(run_noting(p, "X{F1}{F1}{F1}", Place::start_search), (Shown{1, 2, 3, 5}));
}

TEST(IndexedSearch, AWalkThatCannotReadOnEndsWithAFullRestart) {
    std::vector<Item> items;
    for (int i = 0; i < 2000; ++i) items.push_back(keyed("BELL " + std::to_string(1000 + i)));
    // The leaf that holds BELL 1500 and the nine keys after it is damaged:
    // its entry count is more than a block holds. The walk meets it after
    // the 500 entries before it, however much of the file was read ahead.
    // The second run presses a key at the message: a full restart.
    for (const char* key : {"", "X"}) {
        ProgramRun p;
        testing::indexed_catalogue(p, items);
        const std::string ndx = p.dir.read("VELMXX01.NDX");
        const std::size_t at = ndx.find("BELL 1500");
        ASSERT_NE(at, std::string::npos);
        testing::patch_file(p, "VELMXX01.NDX", at / 512 * 512, std::string("\xFF\xFF\0\0", 4));
        EXPECT_EQ(run_noting(p, "3BELL{F6}" + times(500, "{F1}") + key).size(), 500u);
        if (*key) {
            EXPECT_EQ(p.text_at(19, 30, 19), "Select a function: ");
        } else {
            EXPECT_EQ(p.text_at(19, 1, 57), "CAN'T FIND ANY OTHER MATCHING ENTRY IN INDEX.  CODE: 120 ");
            EXPECT_EQ(p.text_at(20, 1, 25), "Push any key for menu... ");
        }
    }
}

}  // namespace
}  // namespace velm
