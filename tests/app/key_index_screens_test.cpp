/*
 * Runs the program against a temporary folder to check how the key indexes are opened at a
 * catalogue reload and what the user sees when that fails. A test writes settings and index files,
 * feeds scripted keys, then reads back the screen, the app state and the files. run goes through
 * the program start, while run_from enters at a given place with the same app, so state left by
 * the first call carries into the second. The closing tests cover the filename check, which stops
 * before a catalogue file is created.
 */
#include <gtest/gtest.h>

#include "app/key_indexes.hpp"
#include "index/index_build.hpp"
#include "support/catalogue_bytes.hpp"
#include "support/program_run.hpp"

namespace velm {
namespace {

using testing::ProgramRun;

// Works through a file system of its own, so faults set on p.fs do not reach it. A failed ASSERT
// leaves just this helper; the calling test goes on.
void make_index(ProgramRun& p, const char* name) {
    auto fs = platform::make_host_file_system(p.dir.str());
    ASSERT_EQ(index::create_index(*fs, name, index::IndexSpec{}), 0);
}

TEST(KeyIndexScreens, AllThreeIndexesOpenShowsOn) {
    ProgramRun p;
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(1));
    for (const char* n : {"VELMXX01", "VELMXX02", "VELMXX03"}) make_index(p, n);
    p.run("");
    // The key line has " INDEX [ " from column 33, nine characters, so the state starts at column
    // 42 and is padded to three.
    EXPECT_EQ(p.text_at(25, 42, 3), "ON ");
    for (index::Handle h : p.app->index_handles) EXPECT_NE(h, 0);
}

TEST(KeyIndexScreens, AMissingIndexFileSwitchesTheIndexOff) {
    ProgramRun p;
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(1));
    make_index(p, "VELMXX01");
    make_index(p, "VELMXX03");
    // Stop inside the reload, before the menu clears row 25.
    p.fs.fail_always(platform::FileOp::open, 53, "VELM.PTO");
    p.run("");
    // The fault has to go before the reload below, which must get past VELM.PTO to paint the menu.
    p.fs.clear_faults();
    p.console.select_pages(1, 1);
    p.console.clear_page();
    // Set by hand so that the false seen afterwards comes from open_indexes itself and not from
    // the run before.
    p.app->index_on = true;
    EXPECT_FALSE(app::open_indexes(*p.app));
    EXPECT_EQ(p.text_at(25, 1, 21), " THE INDEX IS OFF... ");
    EXPECT_FALSE(p.app->index_on);
    EXPECT_NE(p.app->index_handles[0], 0);  // index 1 stays open
    // Opening goes in order and stops at the first file that fails, so index 3 stays at handle 0
    // although its file exists.
    EXPECT_EQ(p.app->index_handles[1], 0);
    EXPECT_EQ(p.app->index_handles[2], 0);  // index 3 is not opened
    p.run_from(app::Place::catalogue_reload, "");
    EXPECT_EQ(p.text_at(25, 42, 3), "OFF");
}

TEST(KeyIndexScreens, ADamagedIndexFileShowsTheCantUseScreen) {
    ProgramRun p;
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(1));
    p.dir.write("VELMXX01.NDX", std::string(1024, '\xFF'));
    EXPECT_FALSE(p.run(""));
    // Eight lines from row 22 scroll the page up by five.
    EXPECT_EQ(p.text_at(17, 1, 33), "CAN'T USE and/or FIND THE INDEXES");
    EXPECT_EQ(p.text_at(19, 1, 38), "GO TO THE UTILITIES AND EITHER TURN ON");
    EXPECT_EQ(p.text_at(21, 1, 42), "THE INDEX FEATURE OR REBUILD YOUR INDEXES.");
    // The prompt is the eighth line: row 22 + 7 = 29, less the five scrolled rows gives 24.
    EXPECT_EQ(p.text_at(24, 1, 28), "Push any key to continue... ");
    p.run_from(app::Place::catalogue_reload, "X");
    // Off for this run, whatever the settings say; they keep the switch.
    EXPECT_FALSE(p.app->index_on);
    EXPECT_EQ(p.text_at(25, 42, 3), "OFF");
    // Record 1 of the settings takes 22 bytes, so offset 22 is the index switch in record 2, still
    // 1.
    EXPECT_EQ(p.dir.read("VELM.BMS").substr(22, 2), testing::int16_bytes(1));
}

TEST(KeyIndexScreens, AnIndexThatBreaksTheTreeRulesIsNeitherUsedNorWritten) {
    // Sound headers; the root block of index 2 counts more entries than a
    // block holds, or lies past the end of the file.
    struct Case {
        const char* what;
        std::size_t offset;
        std::string bytes;
    };
    // The byte strings carry their length because they contain zeros, at which a plain C string
    // would end.
    const Case cases[] = {
        {"root count too large", 512, std::string("\x0B\0\0\0", 4)},
        {"root past the end", 0, std::string("\x07\0\0\0\x08\0\0\0", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun p;
        p.dir.write("VELM.BMS", testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(1));
        for (const char* n : {"VELMXX01", "VELMXX02", "VELMXX03"}) make_index(p, n);
        std::string broken = p.dir.read("VELMXX02.NDX");
        // Replaces as many bytes as it removes, so the file keeps its length and the rest of a
        // properly created index.
        broken.replace(c.offset, c.bytes.size(), c.bytes);
        p.dir.write("VELMXX02.NDX", broken);
        // Index 1 comes before the damaged one in the opening order, so it too has to be shown
        // unchanged.
        const std::string others = p.dir.read("VELMXX01.NDX") + p.dir.read("VELMXX03.NDX");
        EXPECT_FALSE(p.run(""));
        EXPECT_NE(p.screen().find("CAN'T USE and/or FIND THE INDEXES"), std::string::npos) << p.screen();
        // A new entry with all three keys, then the search: no index at all.
        p.run_from(app::Place::catalogue_reload, "X1BELL{ENTER}BIG{ENTER}ACME{F5}{F10}X3BELL{F6}");
        EXPECT_FALSE(p.app->index_on);
        EXPECT_EQ(p.dir.read("VELMXX02.NDX"), broken);
        EXPECT_EQ(p.dir.read("VELMXX01.NDX") + p.dir.read("VELMXX03.NDX"), others);
        EXPECT_EQ(testing::record_at(p.dir.read("VELM.DAT"), 236, 1).substr(174, 4), "BELL");
        EXPECT_EQ(p.text_at(4, 7, 4), "BELL");  // found by the sequential search
    }
}

TEST(KeyIndexScreens, ADigitInTheNameLeadsToTheNameScreen) {
    ProgramRun p;
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "SET1.DAT"));
    EXPECT_FALSE(p.run(""));
    EXPECT_EQ(p.text_at(5, 1, 38), "You are using filename: SET1.DAT      ");
    EXPECT_EQ(p.text_at(7, 1, 38), "Numbers may not be used in a filename.");
    EXPECT_EQ(p.text_at(9, 1, 25), "Push any key for menu... ");
    // The name is refused before the catalogue files are opened, since opening would have created
    // this one.
    EXPECT_FALSE(p.dir.exists("SET1.DAT"));
    p.run_from(app::Place::catalogue_reload, "X");
    EXPECT_EQ(p.text_at(1, 1, 22), "Current Filename: SET1");
}

// Differs from the test above in one character: 0 passes where 1 is refused, and the menu comes up
// with the name padded to ten.
TEST(KeyIndexScreens, DigitZeroIsAllowed) {
    ProgramRun p;
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "SET0.DAT"));
    p.run("");
    EXPECT_EQ(p.text_at(13, 28, 30), " <5> File Name [ SET0       ] ");
}

}  // namespace
}  // namespace velm
