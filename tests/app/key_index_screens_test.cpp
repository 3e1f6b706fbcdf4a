#include <gtest/gtest.h>

#include "app/key_indexes.hpp"
#include "index/index_build.hpp"
#include "support/catalogue_bytes.hpp"
#include "support/program_run.hpp"

namespace velm {
namespace {

using testing::ProgramRun;

void make_index(ProgramRun& p, const char* name) {
    auto fs = platform::make_host_file_system(p.dir.str());
    ASSERT_EQ(index::create_index(*fs, name, index::IndexSpec{}), 0);
}

TEST(KeyIndexScreens, AllThreeIndexesOpenShowsOn) {
    ProgramRun p;
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(1));
    for (const char* n : {"VELMXX01", "VELMXX02", "VELMXX03"}) make_index(p, n);
    p.run("");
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
    p.fs.clear_faults();
    p.console.select_pages(1, 1);
    p.console.clear_page();
    p.app->index_on = true;
    EXPECT_FALSE(app::open_indexes(*p.app));
    EXPECT_EQ(p.text_at(25, 1, 21), " THE INDEX IS OFF... ");
    EXPECT_FALSE(p.app->index_on);
    EXPECT_NE(p.app->index_handles[0], 0);  // index 1 stays open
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
    EXPECT_EQ(p.text_at(24, 1, 28), "Push any key to continue... ");
    p.run_from(app::Place::catalogue_reload, "X");
    EXPECT_TRUE(p.app->index_on);  // left as it was
    EXPECT_EQ(p.text_at(25, 42, 3), "ON ");
}

TEST(KeyIndexScreens, ADigitInTheNameLeadsToTheNameScreen) {
    ProgramRun p;
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "SET1.DAT"));
    EXPECT_FALSE(p.run(""));
    EXPECT_EQ(p.text_at(5, 1, 38), "You are using filename: SET1.DAT      ");
    EXPECT_EQ(p.text_at(7, 1, 38), "Numbers may not be used in a filename.");
    EXPECT_EQ(p.text_at(9, 1, 25), "Push any key for menu... ");
    EXPECT_FALSE(p.dir.exists("SET1.DAT"));
    p.run_from(app::Place::catalogue_reload, "X");
    EXPECT_EQ(p.text_at(1, 1, 22), "Current Filename: SET1");
}

TEST(KeyIndexScreens, DigitZeroIsAllowed) {
    ProgramRun p;
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "SET0.DAT"));
    p.run("");
    EXPECT_EQ(p.text_at(13, 28, 30), " <5> File Name [ SET0       ] ");
}

}  // namespace
}  // namespace velm
