/*
 * Checks the two screens behind menu items 5 and 6, which choose the catalogue name and the level.
 * The tests type through the menu into the screen and compare the rows shown with what ends up in
 * VELM.BMS or VELM.PTO. An accepted name and a chosen level are written to record 1 of their file
 * and then take effect through a restart, so the later checks read the repainted menu. Refused or
 * abandoned input must leave the stored record alone.
 */
#include "app/selection_screens.hpp"

#include <gtest/gtest.h>

#include "support/catalogue_bytes.hpp"
#include "support/program_run.hpp"

namespace velm {
namespace {

using app::Place;
using testing::ProgramRun;

// Settings records are 22 bytes long; the name follows the two colour numbers at offset 4 and is
// padded to 14.
std::string stored_name(const ProgramRun& p) { return testing::record_at(p.dir.read("VELM.BMS"), 22, 1).substr(4, 14); }

TEST(NameSelection, AcceptsAndRefusesByTheRules) {
    struct Case {
        const char* typed;
        bool accepted;
    };
    // The limit of eight letters does not count the drive: B:ABCDEFGH passes with ten characters,
    // ABCDEFGHI fails with nine. A dot is refused as .DAT is added by the program, and 0 passes
    // where 2 and 9 do not.
    const Case cases[] = {
        {"VELM", true},       {"STAMPS", true},      {"ABCDEFGH", true},  {"ABCDEFGHI", false},
        {"B:ABCDEFGH", true}, {"B:ABCDEFGHI", false}, {"SET2", false},    {"SET0", true},
        {"A.B", false},       {"X9", false},          {"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ProgramRun p;
        p.run(std::string("5") + c.typed + "{ENTER}");
        if (c.accepted) {
            // An empty answer counts as VELM, the default name.
            std::string expected = std::string(*c.typed ? c.typed : "VELM") + ".DAT";
            expected.resize(14, ' ');
            EXPECT_EQ(stored_name(p), expected);
        } else {
            EXPECT_NE(p.screen().find("INVALID FILENAME. ENTER ANOTHER FILENAME."), std::string::npos);
            // In a fresh folder the name field reads as zero bytes, so this shows that a refused
            // name was not stored.
            EXPECT_EQ(stored_name(p), std::string(14, '\0'));
        }
    }
}

TEST(NameSelection, ScreenTextAndTheLengthLine) {
    ProgramRun p;
    p.run("5SET2{ENTER}");
    EXPECT_EQ(p.text_at(1, 1, 22), "Current Filename: VELM");
    EXPECT_EQ(p.text_at(3, 1, 38), "Enter drive and file name to use: SET2");
    EXPECT_EQ(p.text_at(5, 1, 44), "SAVING NEW NAME... LENGTH  4  VERIFY SET2   ");
    EXPECT_EQ(p.text_at(6, 1, 41), "INVALID FILENAME. ENTER ANOTHER FILENAME.");
    // A refusal uses seven rows, so the second round begins on row 1 + 7 = 8.
    EXPECT_EQ(p.text_at(8, 1, 22), "Current Filename: VELM");
}

// Nine letters are too long, and the cells where LENGTH would follow stay blank; SET2 above has a
// fitting length and is refused later, for its digit.
TEST(NameSelection, ATooLongNameGetsNoLengthLine) {
    ProgramRun p;
    p.run("5ABCDEFGHI{ENTER}");
    EXPECT_EQ(p.text_at(5, 1, 20), "SAVING NEW NAME...  ");
    EXPECT_EQ(p.text_at(6, 1, 41), "INVALID FILENAME. ENTER ANOTHER FILENAME.");
}

TEST(NameSelection, RefusalsScrollThePage) {
    ProgramRun p;
    p.run("5X1{ENTER}X2{ENTER}X3{ENTER}X4{ENTER}");
    // Seven rows a refusal: the fourth runs past row 24 and scrolls.
    EXPECT_NE(p.screen().find("VERIFY X4"), std::string::npos);
    // The fifth prompt would fall on row 1 + 4 * 7 + 2 = 31, so the page has scrolled by seven to
    // keep it on row 24.
    EXPECT_EQ(p.text_at(24, 1, 34), "Enter drive and file name to use: ");
}

TEST(NameSelection, EscapeAndF10LeaveTheSettingsUntouched) {
    for (const char* key : {"{ESC}", "{F10}"}) {
        ProgramRun p;
        p.dir.write("VELM.BMS", testing::settings_record(7, 0, "COINS.DAT"));
        const std::string before = p.dir.read("VELM.BMS");
        // Leaves with part of a name typed, which must be dropped and not stored.
        p.run(std::string("5ABC") + key);
        EXPECT_EQ(p.dir.read("VELM.BMS"), before) << key;
        EXPECT_EQ(p.text_at(5, 28, 22), " <1> Make New Entries ") << key;
    }
}

TEST(NameSelection, TheNewCatalogueIsOpenedAfterTheRestart) {
    ProgramRun p;
    p.run("5coins{ENTER}");
    // The menu shows the name as it was typed, while the files below are created in capitals.
    EXPECT_EQ(p.text_at(13, 28, 30), " <5> File Name [ coins      ] ");
    EXPECT_TRUE(p.dir.exists("COINS.DAT"));
    EXPECT_TRUE(p.dir.exists("COINS.PTO"));
}

TEST(LevelSelection, ShowsTheCurrentLevel) {
    const std::pair<int, const char*> cases[] = {
        {0, "   COLLECTOR"}, {3, "    ADVANCED"}, {4, "    INSURANCE"}, {7, " THERE IS AN ERROR - SELECT A VERSION."}};
    for (auto [level, text] : cases) {
        ProgramRun p;
        // A parameter record is 14 bytes: the level as a 16-bit number and twelve more.
        p.dir.write("VELM.PTO", testing::int16_bytes(level) + std::string(12, '\0'));
        p.run("6");
        EXPECT_EQ(p.row(5).substr(0, 19 + std::string(text).size()), std::string("Current version is:") + text);
        EXPECT_EQ(p.text_at(1, 1, 18), "\x11 SELECT VERSION \x10");
        EXPECT_EQ(p.text_at(7, 1, 14), "F1 - Collector");
        EXPECT_EQ(p.text_at(11, 1, 14), "F5 - Insurance");
        EXPECT_EQ(p.text_at(15, 1, 12), "Select One: ");
        EXPECT_EQ(p.console.cursor().row, 15);
        // "Select One: " takes twelve cells, so the cursor waits in the thirteenth.
        EXPECT_EQ(p.console.cursor().col, 13);
    }
}

TEST(LevelSelection, StoresTheChosenLevelInRecordOne) {
    const std::tuple<const char*, int, const char*> cases[] = {
        {"{F1}", 1, "COLLECTOR   "}, {"{F3}", 3, "ADVANCED    "}, {"{F5}", 5, "INSURANCE   "}};
    for (auto [key, level, name] : cases) {
        ProgramRun p;
        // Recognisable filler behind the level, so that a write which rebuilds the record instead
        // of changing its first two bytes would show.
        p.dir.write("VELM.PTO", testing::int16_bytes(0) + "\x01\x02\x03\x04\x05\x06\x07\x08" + std::string(4, 'z'));
        p.run(std::string("6") + key);
        const std::string pto = p.dir.read("VELM.PTO");
        EXPECT_EQ(testing::int16_at(pto, 0), level);
        // z is not a hex digit, so the escape \x08 ends before it and the literal is twelve bytes
        // long.
        EXPECT_EQ(pto.substr(2, 12), "\x01\x02\x03\x04\x05\x06\x07\x08zzzz");  // the rest of record 1 kept
        EXPECT_EQ(p.text_at(15, 41, 12), name);
        // The second file comes with levels above 2 and the third with levels above 4: level 3
        // gives one of them, level 5 both.
        EXPECT_EQ(p.dir.exists("VELM.DA2"), level > 2);
        EXPECT_EQ(p.dir.exists("VELM.DA3"), level > 4);
    }
}

TEST(LevelSelection, OtherKeysLeaveWithoutChange) {
    for (const char* key : {"{F2}", "{F4}", "A", "{ESC}", "{F10}", "{UP}"}) {
        ProgramRun p;
        p.run(std::string("6") + key);
        // F2 and F4 are among the keys that store nothing here, so the parameter file stays empty.
        EXPECT_EQ(p.dir.read("VELM.PTO"), "") << key;
        EXPECT_EQ(p.text_at(5, 28, 22), " <1> Make New Entries ") << key;
    }
}

}  // namespace
}  // namespace velm
