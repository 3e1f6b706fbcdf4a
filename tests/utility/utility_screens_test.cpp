// The full-screen utilities on the scripted console: keys in, screen text
// and files out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "errors/failure.hpp"
#include "index/index_build.hpp"
#include "index/index_test_util.hpp"
#include "search/search_fixture.hpp"
#include "support/too_small_window.hpp"
#include "utility/jobs/catalogue_check.hpp"
#include "utility/screens/main_screen.hpp"
#include "utility/jobs/rebuild.hpp"
#include "utility_fixture.hpp"

namespace velm {
namespace {

using testing::ProgramRun;
using testing::UtilityRun;

// Four records, of which BOWL is marked deleted and has no description. It still counts as an
// entry and gives a type key, so after a rebuild index 1 has 4 keys, index 2 has 3 and index 3 has
// none. Flag 2 means the index feature is off, 1 that it is on.
void catalogue(ProgramRun& p, int index_flag = 2) {
    testing::write_catalogue(p, {testing::keyed("CUP", "SAUCER"), testing::keyed("PLATE", "DINNER"),
                                 testing::keyed("BOWL", "", storage::entry_status::deleted), testing::keyed("ANVIL", "IRON")});
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(index_flag));
}

// Reads the flag from the settings file on disk, not from the running utility, so a test sees what
// was really saved. Byte 22 counts from the start of the file and falls in the index record that
// catalogue() puts after the settings record.
int index_flag(ProgramRun& p) { return testing::int16_at(p.dir.read("VELM.BMS"), 22); }

// Fills with blanks up to n, and would cut a longer text. Comparing a padded text with a whole
// column also proves that nothing is left over from an earlier, longer text: "2 KEYS" padded to 20
// fails if the tail of "COUNTING KEYS..." is still there.
std::string pad_to(std::string text, std::size_t n) {
    text.resize(n, ' ');
    return text;
}

TEST(UtilityScreens, TheMainScreenShowsTheCatalogueAndItsIndexes) {
    ProgramRun p;
    catalogue(p, 1);
    ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
    // Must come after the rebuild, which would otherwise write a sound index 3 over these bytes.
    p.dir.write("VELMXX03.NDX", std::string(600, 'x'));
    UtilityRun u(p.dir.str());
    // With no keys typed the run ends as soon as the screen asks for one. False therefore means
    // the utilities were still waiting, and the console keeps the last screen for the checks
    // below. The other tests rely on this too.
    EXPECT_FALSE(u.run(""));
    EXPECT_NE(u.row(1).find("  CATALOG UTILITIES  "), std::string::npos);
    EXPECT_EQ(u.text_at(3, 4, 13), "CATALOG: VELM");
    EXPECT_EQ(u.text_at(3, 30, 16), "LEVEL: COLLECTOR");
    EXPECT_EQ(u.text_at(3, 54, 10), "ENTRIES: 4");
    EXPECT_EQ(u.text_at(7, 4, 40), "1 TYPE           VELMXX01.NDX    4 KEYS ");
    // One key fewer than index 1, because BOWL has a type but a blank description.
    EXPECT_EQ(u.text_at(8, 4, 40), "2 DESCRIPTION    VELMXX02.NDX    3 KEYS ");
    EXPECT_EQ(u.text_at(9, 4, 40), "3 SOURCE/MFGR    VELMXX03.NDX    DAMAGED");
    EXPECT_EQ(u.text_at(10, 4, 18), "INDEX FEATURE: ON ");
    EXPECT_EQ(u.text_at(12, 21, 38), " <1> BUILD OR REBUILD THE KEY INDEXES ");
    // The item names the change it would make, so it reads OFF while the feature is on.
    EXPECT_EQ(u.text_at(13, 21, 32), " <2> TURN THE INDEX FEATURE OFF ");
    EXPECT_EQ(u.text_at(23, 30, 19), "Select a function: ");
    EXPECT_EQ(u.console.attribute_at(12, 21).bg, 7);  // item 1 selected
    EXPECT_NE(u.row(25).find("F10 - BACK TO CATALOG"), std::string::npos);
}

// Shows the main screen again and again on one Utility, first with the files untouched and then
// after one change to index 2. Counts that survive were kept from the first showing; a state that
// changes proves the file was looked at again.
TEST(UtilityScreens, TheMainScreenWalksAnIndexFileAgainOnlyWhenItHasChanged) {
    // Once shown, the index files cannot be opened any more: one that is
    // walked again shows DAMAGED, one kept from before its keys.
    struct Change {
        const char* name;
        std::function<void(const testing::TempDir&)> make;
        // State of index 2 after the change. A removed file gives MISSING although opening is made
        // to fail, so its absence is told apart from a failed open.
        std::string shown;
    };
    const Change changes[] = {
        {"written in place, the same bytes, later",
         [](const testing::TempDir& d) {
             d.write("VELMXX02.NDX", d.read("VELMXX02.NDX"));
             const auto file = d.path() / "VELMXX02.NDX";
             // The bytes and the size stay the same, so the time is all that tells this change. It
             // is moved on by 5 seconds so that the case does not depend on how finely the file
             // system keeps times.
             std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
         },
         "DAMAGED"},
        {"grown", [](const testing::TempDir& d) { d.write("VELMXX02.NDX", d.read("VELMXX02.NDX") + std::string(512, '\0')); },
         "DAMAGED"},
        {"replaced by a copy",
         [](const testing::TempDir& d) {
             d.write("VELMXX02.TMP", d.read("VELMXX02.NDX"));
             // The rename puts another file with the same content under the old name, with no
             // write to the old file itself.
             std::filesystem::rename(d.path() / "VELMXX02.TMP", d.path() / "VELMXX02.NDX");
         },
         "DAMAGED"},
        {"removed", [](const testing::TempDir& d) { std::filesystem::remove(d.path() / "VELMXX02.NDX"); }, "MISSING"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        ProgramRun p;
        catalogue(p, 1);
        ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
        UtilityRun u(p.dir.str());
        EXPECT_FALSE(u.run(""));
        // Calls main_screen directly on the same Utility, so that what it remembers of the files
        // carries over. The faults go in just before and are cleared right after, and running out
        // of keys is the expected way out.
        const auto shown_again = [&] {
            for (const char* f : testing::index_files) u.fs.fail_always(platform::FileOp::open, error::permission_denied, f);
            try {
                utility::main_screen(u.utility);
            } catch (const console::ScriptExhausted&) {
            }
            u.fs.clear_faults();
        };
        // Nothing has changed yet, so all three counts must appear although no index file can be
        // opened.
        shown_again();
        EXPECT_EQ(u.text_at(7, 37, 7), "4 KEYS ");
        EXPECT_EQ(u.text_at(8, 37, 7), "3 KEYS ");
        EXPECT_EQ(u.text_at(9, 37, 7), "0 KEYS ");
        c.make(p.dir);
        shown_again();
        // Indexes 1 and 3 keep their counts: a change to one file must not discard what is known
        // of the others.
        EXPECT_EQ(u.text_at(7, 37, 7), "4 KEYS ");
        EXPECT_EQ(u.text_at(8, 37, 7), c.shown);
        EXPECT_EQ(u.text_at(9, 37, 7), "0 KEYS ");
    }
}

// An index file of 30,000 keys (3,000 leaves and more): more than the main
// screen walks before it is shown. A damaged block is overwritten with bytes
// that are no node.
enum class Damage { none, leaf_far_in, root };

void big_index(ProgramRun& p, const std::string& file, Damage damage = Damage::none) {
    std::vector<index::IndexEntry> entries;
    // The numbers run from 100000 to 129999, six digits throughout, so text order equals number
    // order and the entries are already in key order. Record numbers start at 1.
    for (int i = 0; i < 30000; ++i) entries.push_back({index::testing::pad("NUMBER " + std::to_string(100000 + i)), i + 1});
    ASSERT_EQ(index::build_index(p.fs, file, {index::Layout::ndx, 40, "DESCRIPTION", false}, entries), 0);
    if (damage == Damage::none) return;
    const std::string header = p.dir.read(file).substr(0, 4);
    // The root's block number is taken from the first three bytes, low byte first: 2C 01 00 gives
    // 44 + 256 = 300. Each byte goes through uint8_t because a plain char may be signed, and a
    // byte of 80 hex or more would then spread its sign over the higher bits.
    const std::uint32_t root = static_cast<std::uint8_t>(header[0]) | static_cast<std::uint8_t>(header[1]) << 8 |
                               static_cast<std::uint32_t>(static_cast<std::uint8_t>(header[2])) << 16;
    // With 3,000 leaves and more, block 1500 lies well inside the file, beyond what is walked
    // before the first frame. The root is met at once, which is why the two kinds of damage show
    // up at different times.
    const std::uint32_t block = damage == Damage::root ? root : 1500;
    testing::patch_file(p, file, block * index::block_size, std::string(index::block_size, '\xFF'));
}

// The catalogue with its indexes rebuilt, index 2 then replaced by a big one.
void big_catalogue(ProgramRun& p, Damage damage = Damage::none, int flag = 1) {
    // The order matters: the rebuild writes all three indexes from the four records, so the big
    // file has to replace index 2 afterwards. Its keys do not match the catalogue's entries, which
    // does not matter for counting.
    catalogue(p, flag);
    ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
    big_index(p, "VELMXX02.NDX", damage);
}

TEST(UtilityScreens, TheMainScreenIsShownBeforeTheKeysOfLargeFilesAreCounted) {
    // Row 8, from the state column: in the first frame shown, and once the
    // screen waits for a key with nothing left to walk.
    struct Case {
        const char* name;
        Damage damage;
        std::string first, last;
    };
    const Case cases[] = {
        {"sound", Damage::none, "COUNTING KEYS...", "30,000 KEYS"},
        {"a leaf far in damaged", Damage::leaf_far_in, "COUNTING KEYS...", "DAMAGED"},
        {"the root damaged", Damage::root, "DAMAGED", "DAMAGED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun p;
        big_catalogue(p, c.damage);
        UtilityRun u(p.dir.str());
        std::vector<std::string> frames;
        // Collects the state column of row 8 from the frames as they are shown, since the page
        // left at the end has just the final state.
        u.console.keyboard().show_frames(1, [&](const console::Page& page) { frames.push_back(page.text(8, 37, 20)); });
        // The scripted keyboard reports that it has run out after the counting is finished, so the
        // last page holds the final count and no wait is needed.
        EXPECT_FALSE(u.run(""));
        ASSERT_FALSE(frames.empty());
        // A damaged root is already known in the first frame, while a damaged leaf far in still
        // reads as counting there.
        EXPECT_EQ(frames.front(), pad_to(c.first, 20));
        EXPECT_EQ(u.text_at(7, 37, 20), pad_to("4 KEYS", 20));  // a small file is counted before the screen is shown
        EXPECT_EQ(u.text_at(8, 37, 20), pad_to(c.last, 20));
    }
}

TEST(UtilityScreens, KeysAreAnsweredWhileKeysAreCounted) {
    ProgramRun p;
    big_catalogue(p);
    UtilityRun u(p.dir.str());
    bool moved_while_counting = false;
    u.console.keyboard().show_frames(1, [&](const console::Page& page) {
        // Both must hold in the same frame: item 2 on row 13 is highlighted and row 8 is still
        // counting. The |= keeps a hit from one frame when later frames no longer match.
        moved_while_counting |= page.attribute_at(13, 21).bg == 7 && page.text(8, 37, 16) == "COUNTING KEYS...";
    });
    EXPECT_FALSE(u.run("{AFTER 0}{DOWN}"));
    EXPECT_TRUE(moved_while_counting);
    // The key press must not cost the count, which still runs to its end.
    EXPECT_EQ(u.text_at(8, 37, 11), "30,000 KEYS");
}

TEST(UtilityScreens, AFileChangedWhileItsKeysAreCountedIsCountedAfresh) {
    ProgramRun p;
    big_catalogue(p);
    UtilityRun u(p.dir.str());
    bool replaced = false;
    u.console.keyboard().show_frames(1, [&](const console::Page&) {
        if (replaced) return;
        // Set before the build, so the file is replaced once, in the first frame, while the 30,000
        // keys are still being counted. Later frames leave it alone.
        replaced = true;
        const std::vector<index::IndexEntry> entries = {{index::testing::pad("CUP"), 1}, {index::testing::pad("MUG"), 2}};
        ASSERT_EQ(index::build_index(p.fs, "VELMXX02.NDX", {index::Layout::ndx, 40, "DESCRIPTION", false}, entries), 0);
    });
    EXPECT_FALSE(u.run(""));
    EXPECT_TRUE(replaced);
    // Two keys, so nothing counted in the old file is added in, and the swap is not taken for
    // damage.
    EXPECT_EQ(u.text_at(8, 37, 20), pad_to("2 KEYS", 20));
}

TEST(UtilityScreens, TheSwitchChosenWhileKeysAreCountedFindsDamageFarIn) {
    ProgramRun p;
    // Flag 2, so that item 2 means turning the feature on, which needs sound indexes.
    big_catalogue(p, Damage::leaf_far_in, 2);
    UtilityRun u(p.dir.str());
    EXPECT_FALSE(u.run("{AFTER 0}2"));
    // The damage lies beyond what the first frame knows, so the switch cannot go by the unfinished
    // count. It has to refuse, and the flag stays 2.
    EXPECT_EQ(u.text_at(6, 6, 34), "INDEX 2 (VELMXX02.NDX) IS DAMAGED.");
    EXPECT_EQ(index_flag(p), 2);
}

// The expression is shown when it differs from what the utilities expect for that index, with the
// unprintable byte 07 as a question mark. The plain field name, and for index 2 both its
// ten-letter and full spelling, add nothing after the count.
TEST(UtilityScreens, AKeyExpressionOfAnotherProgramIsShown) {
    // Row 7 or 8 from the state column, index 1 or 2 built with the expression.
    struct Case {
        const char* file;
        std::string expression;
        std::string shown;
    };
    const Case cases[] = {
        {"VELMXX01.NDX", "UPPER(TYPE)\x07", pad_to("1 KEY", 20) + pad_to("KEY: UPPER(TYPE)?", 24)},
        {"VELMXX01.NDX", "TYPE", pad_to("1 KEY", 44)},
        {"VELMXX02.NDX", "DESCRIPTIO", pad_to("1 KEY", 44)},
        {"VELMXX02.NDX", "DESCRIPTION", pad_to("1 KEY", 44)},  // an older rebuild's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        ProgramRun p;
        catalogue(p, 1);
        ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
        const std::vector<index::IndexEntry> entries = {{index::testing::pad("CUP"), 1}};
        ASSERT_EQ(index::build_index(p.fs, c.file, {index::Layout::ndx, 40, c.expression, false}, entries), 0);
        UtilityRun u(p.dir.str());
        EXPECT_FALSE(u.run(""));
        // Character 7 of the file name is the last digit of its number, so VELMXX01.NDX is looked
        // for on row 7 and VELMXX02.NDX on row 8. The 44 columns are 20 for the count and 24 for
        // the expression.
        EXPECT_EQ(u.text_at(c.file[7] == '1' ? 7 : 8, 37, 44), c.shown);
    }
}

TEST(UtilityScreens, TheRebuildOffersTheIndexFeature) {
    ProgramRun p;
    catalogue(p);
    {
        UtilityRun u(p.dir.str());
        // The keys run out at the question. The indexes are built by then, but the flag must stay
        // 2 until Y is answered.
        EXPECT_FALSE(u.run("1"));
        EXPECT_EQ(u.text_at(21, 4, 48), "THE INDEX FEATURE IS OFF. TURN IT ON NOW? (Y/N) ");
        EXPECT_EQ(u.text_at(7, 40, 6), "4 KEYS");
        EXPECT_EQ(u.text_at(18, 4, 42), "THE INDEXES ARE BUILT FROM 4 RECORDS.     ");
        EXPECT_EQ(index_flag(p), 2);
    }
    {
        UtilityRun u(p.dir.str());
        EXPECT_FALSE(u.run("1Y"));
        EXPECT_EQ(u.text_at(22, 4, 24), "THE INDEX FEATURE IS ON.");
        EXPECT_EQ(index_flag(p), 1);
    }
    // The folder carries over from the run above, so the flag is already 1 here. This run checks
    // that the main screen comes back with the new counts.
    UtilityRun u(p.dir.str());
    EXPECT_FALSE(u.run("1Y "));
    EXPECT_EQ(u.text_at(10, 4, 18), "INDEX FEATURE: ON ");
    EXPECT_EQ(u.text_at(8, 37, 6), "3 KEYS");
}

TEST(UtilityScreens, SwitchingOnWithAMissingIndexOffersTheRebuild) {
    ProgramRun p;
    catalogue(p);
    // The whole file is kept, so that answering N is shown to leave every byte of the settings
    // alone, not just the flag.
    const std::string settings = p.dir.read("VELM.BMS");
    {
        UtilityRun u(p.dir.str());
        EXPECT_FALSE(u.run("2"));
        EXPECT_EQ(u.text_at(6, 6, 34), "INDEX 1 (VELMXX01.NDX) IS MISSING.");
        EXPECT_EQ(u.text_at(8, 6, 34), "INDEX 3 (VELMXX03.NDX) IS MISSING.");
    }
    {
        UtilityRun u(p.dir.str());
        EXPECT_FALSE(u.run("2N"));
        EXPECT_EQ(u.text_at(10, 4, 18), "INDEX FEATURE: OFF");
        EXPECT_EQ(p.dir.read("VELM.BMS"), settings);
    }
    UtilityRun u(p.dir.str());
    // One Y both rebuilds and turns the feature on, unlike the rebuild chosen from the menu, which
    // puts its own question.
    EXPECT_FALSE(u.run("2Y"));
    EXPECT_EQ(u.text_at(22, 4, 24), "THE INDEX FEATURE IS ON.");  // not asked again
    EXPECT_EQ(index_flag(p), 1);
}

TEST(UtilityScreens, SwitchingOnWithStaleKeysSaysSoAndOffersTheRebuild) {
    ProgramRun p;
    catalogue(p);
    ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
    // Changes the type of one entry after the indexes were built. Index 1 stays sound as a file
    // but holds that entry's old key, which a count of keys would not reveal.
    testing::patch_file(p, "VELM.DAT", 174, "MUG");
    {
        UtilityRun u(p.dir.str());
        EXPECT_FALSE(u.run("2"));
        EXPECT_EQ(u.text_at(4, 4, 75), "THE INDEX FEATURE CAN BE TURNED ON ONCE THE INDEXES AGREE WITH THE ENTRIES:") << u.screen();
        EXPECT_EQ(u.text_at(6, 6, 74), "INDEX 1 (VELMXX01.NDX) HOLDS KEYS NOT AS THE ENTRIES: 1 UNDER AN OLD TEXT.");
        EXPECT_EQ(index_flag(p), 2);
    }
    UtilityRun again(p.dir.str());
    EXPECT_FALSE(again.run("2Y"));
    EXPECT_EQ(again.text_at(22, 4, 24), "THE INDEX FEATURE IS ON.") << again.screen();
    EXPECT_EQ(index_flag(p), 1);
}

TEST(UtilityScreens, SwitchingOff) {
    ProgramRun p;
    // No index files exist here: turning the feature off neither needs them nor asks anything.
    catalogue(p, 1);
    UtilityRun u(p.dir.str());
    EXPECT_FALSE(u.run("2"));
    EXPECT_EQ(u.text_at(24, 1, 29), "THE INDEX FEATURE IS NOW OFF.");
    EXPECT_EQ(u.text_at(10, 4, 18), "INDEX FEATURE: OFF");
    EXPECT_EQ(index_flag(p), 2);
}

TEST(UtilityScreens, TheCheckShowsItsReportAndOffersTheRebuild) {
    ProgramRun p;
    catalogue(p, 1);
    ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
    testing::patch_file(p, "VELM.DAT", 174, "MUG");
    {
        UtilityRun u(p.dir.str());
        // Two steps down from item 1 and Enter choose the same function as the key 3 used below.
        EXPECT_FALSE(u.run("{DOWN}{DOWN}{ENTER}"));
        EXPECT_NE(u.row(1).find("  CHECK REPORT  PAGE 1 OF 1  "), std::string::npos);
        EXPECT_EQ(u.text_at(3, 1, 30), "CATALOG CHECK: VELM (VELM.DAT)");
        // The report file is complete while the report is still on the screen, before any key
        // closes it.
        EXPECT_NE(p.dir.read("CHECK.TXT").find("BUT HOLDS \"MUG\""), std::string::npos);
    }
    {
        UtilityRun u(p.dir.str());
        EXPECT_FALSE(u.run("3{ESC}"));
        EXPECT_EQ(u.text_at(6, 4, 42), "THE CHECK FOUND 1 PROBLEM (SEE CHECK.TXT).");
        EXPECT_EQ(u.text_at(8, 4, 31), "REBUILD THE INDEXES NOW? (Y/N) ");
    }
    UtilityRun u(p.dir.str());
    EXPECT_FALSE(u.run("3{ESC}Y"));
    EXPECT_EQ(u.text_at(18, 4, 37), "THE INDEXES ARE BUILT FROM 4 RECORDS.");
    // The rebuild takes the entries as they stand, so MUG becomes the key and the same catalogue
    // now passes.
    EXPECT_TRUE(utility::check_catalogue(p.fs).clean());
}

TEST(UtilityScreens, ACleanCheckSaysSo) {
    ProgramRun p;
    catalogue(p, 1);
    ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
    UtilityRun u(p.dir.str());
    EXPECT_FALSE(u.run("3{ESC}"));
    // With nothing to repair, closing the report leads straight back to the main screen and no
    // rebuild is offered.
    EXPECT_EQ(u.text_at(24, 1, 56), "THE CHECK FOUND NO PROBLEMS. THE REPORT IS IN CHECK.TXT.");
}

TEST(UtilityScreens, EscAndF10HandBackToTheCatalogueProgram) {
    for (const char* key : {"{ESC}", "{F10}", "9"}) {
        ProgramRun p;
        catalogue(p);
        UtilityRun u(p.dir.str());
        // True here means that run_utility returned by itself instead of running out of keys.
        EXPECT_TRUE(u.run(key)) << key;
        EXPECT_EQ(u.runner.started, "/usr/bin/velm") << key;
        EXPECT_EQ(u.text_at(23, 49, 29), " LOADING THE CATALOG PROGRAM ");
        // The UtilityRun is still alive at this point, so the lock was given up by run_utility and
        // not by a destructor. Were it still held, the started program would find the catalogue in
        // use.
        EXPECT_TRUE(p.fs.try_lock("VELM.LCK")) << "the lock is released before the hand-over";
    }
}

TEST(UtilityScreens, LeavingFromTheTooSmallMessageHandsBack) {
    ProgramRun p;
    catalogue(p);
    // UtilityRun brings its own scripted console, so the Utility is put together by hand here
    // around the small window.
    testing::TooSmallWindow window;
    console::Console screen(window);
    testing::RecordingRunner runner;
    utility::Utility u(screen, p.fs, runner);
    u.find_catalogue_program = [] { return std::string("/usr/bin/velm"); };
    utility::run_utility(u);
    EXPECT_EQ(runner.started, "/usr/bin/velm");
    EXPECT_TRUE(p.fs.try_lock("VELM.LCK")) << "the lock is released before the hand-over";
}

TEST(UtilityScreens, WithoutTheCatalogueProgramItSaysWhereItLooked) {
    ProgramRun p;
    catalogue(p);
    UtilityRun u(p.dir.str());
    // The lookup reads this member when it is called, so clearing it after construction is enough
    // to make the search find nothing. The x then answers the message and lets the run end.
    u.catalogue_program.clear();
    EXPECT_TRUE(u.run("{ESC}x"));
    EXPECT_EQ(u.runner.started, "");
    EXPECT_EQ(u.text_at(4, 1, 65), "THE CATALOG PROGRAM (velm) COULD NOT BE STARTED: ERROR CODE 53.  ");
    EXPECT_EQ(u.text_at(6, 1, 66), "IT IS LOOKED FOR BESIDE THIS PROGRAM, THEN IN THE FOLDERS OF PATH.");
}

TEST(UtilityScreens, BesideAWindowThatHoldsTheCatalogueOnlyTheFunctionsThatReadWork) {
    ProgramRun p;
    catalogue(p);
    // Kept in a variable so that the lock stays held through the whole test.
    auto other_window = p.fs.try_lock("VELM.LCK");
    ASSERT_TRUE(other_window);
    // Compared before the export and the check run, because those add VELM.CSV and CHECK.TXT to
    // the folder.
    const auto before = testing::folder_files(p.dir);
    // Each function that writes shows the in-use notice, a key goes back.
    for (const char* keys : {"1", "2", "5", "7"}) {
        UtilityRun u(p.dir.str());
        EXPECT_FALSE(u.run(keys)) << keys;
        EXPECT_EQ(u.text_at(8, 1, 47), "THE CATALOG VELM IS OPEN IN ANOTHER WINDOW.    ") << keys;
        EXPECT_EQ(u.text_at(14, 1, 29), "Push any key for the menu... ");
        EXPECT_FALSE(u.run("x"));
        EXPECT_EQ(u.text_at(24, 1, 76), "THE CATALOG IS OPEN IN ANOTHER WINDOW: CHECK, EXPORT, BACKUP AND PRINT WORK.")
            << u.screen();
    }
    EXPECT_EQ(testing::folder_files(p.dir), before);
    // The export and the check run.
    UtilityRun u(p.dir.str());
    EXPECT_FALSE(u.run("4{ENTER}N"));
    // Three of the four records: BOWL is deleted and is not exported.
    EXPECT_EQ(u.text_at(18, 4, 30), "3 ENTRIES WRITTEN TO VELM.CSV,") << u.screen();
    EXPECT_FALSE(u.run(" 3"));
    EXPECT_NE(u.row(1).find("CHECK REPORT  PAGE 1 OF 1"), std::string::npos) << u.screen();
    EXPECT_TRUE(p.dir.exists("CHECK.TXT"));
}

TEST(UtilityScreens, ADiskFullRebuildLeavesTheOldFiles) {
    ProgramRun p;
    catalogue(p);
    {
        UtilityRun u(p.dir.str());
        // The fault sits on the utility's own file system, so the test can still set up and read
        // the folder through p.
        u.fs.fail_always(platform::FileOp::write, error::disk_full);
        EXPECT_FALSE(u.run("1"));
        EXPECT_EQ(u.text_at(3, 1, 15), "ERROR CODE:  61");
        EXPECT_EQ(u.text_at(8, 1, 18), "Your disk is full.");
        EXPECT_EQ(u.text_at(12, 1, 63), "THE INDEXES WERE NOT REBUILT. THE INDEX FILES ARE AS THEY WERE.");
        EXPECT_EQ(u.text_at(16, 1, 39), "Push any key for the utilities menu... ");
        EXPECT_FALSE(p.dir.exists("VELMXX01.TMP"));
    }
    UtilityRun u(p.dir.str());
    u.fs.fail_always(platform::FileOp::write, error::disk_full);
    EXPECT_FALSE(u.run("1x"));
    // The files are as they were, and here that means there were none: this catalogue was never
    // indexed.
    EXPECT_EQ(u.text_at(7, 37, 7), "MISSING") << u.screen();  // back on the main screen
}

TEST(UtilityScreens, EscStopsTheRebuild) {
    ProgramRun p;
    // Enough records that the rebuild is still at work when Esc arrives. Afterwards neither a
    // finished index nor a temporary file may remain.
    testing::write_catalogue(p, testing::numbered_items(20000));
    UtilityRun u(p.dir.str());
    EXPECT_FALSE(u.run("1{AFTER 0}{ESC}"));
    EXPECT_EQ(u.text_at(18, 4, 58), "THE REBUILD WAS STOPPED. THE INDEX FILES ARE AS THEY WERE.");
    EXPECT_FALSE(p.dir.exists("VELMXX01.NDX"));
    EXPECT_FALSE(p.dir.exists("VELMXX01.TMP"));
}

}  // namespace
}  // namespace velm
