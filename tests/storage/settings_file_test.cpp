/*
 * Checks how stored settings become usable ones and how they are stored again. The first two tests
 * call the conversions directly on integers. The fixture tests write VELM.BMS byte by byte in a
 * temporary folder, go through read_settings or a store function, then compare the raw file, so
 * that a change to any byte outside the intended fields shows up.
 */
#include "storage/settings_file.hpp"

#include <gtest/gtest.h>

#include "errors/failure.hpp"
#include "platform/faulty_file_system.hpp"
#include "support/temp_dir.hpp"
#include "test_support.hpp"

namespace velm::storage {
namespace {

// Both numbers are accepted from 0 to 30. An equal or out-of-range foreground becomes 7, an
// out-of-range background 0, and the highlight is the resulting foreground except that 15 gives
// 14. For 4 on 4 the result is 7 on 4.
TEST(ColoursFrom, ForegroundIsComparedWithTheBackgroundAsStored) {
    const struct {
        std::int16_t fg, bg;
        int foreground, background, highlight;
    } cases[] = {
        {0, 0, 7, 0, 7},      // never written
        {15, 1, 15, 1, 14},   // bright white highlights in yellow
        {7, 7, 7, 7, 7},      // the replacement is 7 whatever the background
        {4, 4, 7, 4, 7},
        {14, 31, 14, 0, 14},  // background out of range
        {14, -1, 14, 0, 14},
        {31, 1, 7, 1, 7},     // foreground out of range
        {-32768, 32767, 7, 0, 7},
        {30, 1, 30, 1, 30},
        {1, 30, 1, 30, 1},
        {16, 0, 16, 0, 16},   // blinking forms are colours too
    };
    for (const auto& c : cases) {
        const Colours got = colours_from(c.fg, c.bg);
        EXPECT_EQ(got.foreground, c.foreground) << c.fg << "," << c.bg;
        EXPECT_EQ(got.background, c.background) << c.fg << "," << c.bg;
        EXPECT_EQ(got.highlight, c.highlight) << c.fg << "," << c.bg;
    }
}

TEST(IndexOnFrom, OnlyOneSwitchesTheIndexesOn) {
    EXPECT_TRUE(index_on_from(1));
    // 257 has 1 in its low byte, so this fails if only one byte of the flag is looked at.
    for (std::int16_t flag : {0, 2, -1, 257}) EXPECT_FALSE(index_on_from(flag)) << flag;
}

class SettingsTest : public ::testing::Test {
protected:
    // Declaration order matters: fs is built on the folder of dir, and files on fs.
    velm::testing::TempDir dir;
    platform::FaultyFileSystem fs{platform::make_host_file_system(dir.str())};
    CatalogueFiles files{fs};

    // Builds 22 bytes: two 16-bit integers, low byte first, the name and a 4-byte tail. The name
    // is not padded here, so callers must pass exactly 14 characters or the next record shifts.
    static std::string record(int a, int b, const std::string& name, const std::string& tail = std::string(4, '\0')) {
        std::string r;
        for (int v : {a, b}) {
            r += static_cast<char>(v & 0xFF);
            r += static_cast<char>((v >> 8) & 0xFF);
        }
        r += name;
        r += tail;
        return r;
    }
};

TEST_F(SettingsTest, MissingFileIsCreatedAndGivesTheDefaults) {
    const Settings s = read_settings(files);
    EXPECT_TRUE(dir.exists("VELM.BMS"));
    EXPECT_EQ(dir.read("VELM.BMS"), "");
    EXPECT_EQ(s.colours.foreground, 7);
    EXPECT_EQ(s.colours.background, 0);
    EXPECT_EQ(s.catalogue_name, "VELM.DAT");
    EXPECT_FALSE(s.index_on);
    EXPECT_FALSE(s.index_on_saved);
    EXPECT_EQ(files.shared_holds(), SharedFile::settings);
}

// Equal colours 7 and 7 pass through unchanged, and the name keeps its trailing blanks, unlike the
// unpadded default.
TEST_F(SettingsTest, StoredValuesAreDerivedAndNotWrittenBack) {
    const std::string stored = record(7, 7, "B:STAMPS.DAT  ") + record(1, 0, std::string(14, ' '));
    dir.write("VELM.BMS", stored);
    const Settings s = read_settings(files);
    EXPECT_EQ(s.colours.foreground, 7);
    EXPECT_EQ(s.colours.background, 7);
    EXPECT_EQ(s.catalogue_name, "B:STAMPS.DAT  ");
    EXPECT_TRUE(s.index_on);
    EXPECT_TRUE(s.index_on_saved);
    EXPECT_EQ(dir.read("VELM.BMS"), stored);
}

TEST_F(SettingsTest, NameFieldStartingWithABlankGivesTheDefaultAndKeepsTheField) {
    const std::string stored = record(2, 0, " STAMPS.DAT   ") + record(2, 0, std::string(14, ' '));
    dir.write("VELM.BMS", stored);
    const Settings s = read_settings(files);
    EXPECT_EQ(s.catalogue_name, "VELM.DAT");
    EXPECT_FALSE(s.index_on);
    EXPECT_EQ(dir.read("VELM.BMS"), stored);
}

// The distinct tail bytes and the second record reveal any overwriting, and the second store must
// keep the colours written by the first. GLASS.DAT is padded with five blanks to fill its field.
TEST_F(SettingsTest, StoresRewriteOnlyTheirFieldsOfRecord1) {
    const std::string rec2 = record(1, 99, "RECORD TWO    ", "\x11\x22\x33\x44");
    dir.write("VELM.BMS", record(4, 5, "OLD.DAT       ", "\xAA\xBB\xCC\xDD") + rec2);
    store_colours(files, 15, 1);
    store_catalogue_name(files, "GLASS.DAT");
    EXPECT_EQ(files.shared_holds(), SharedFile::settings);
    EXPECT_EQ(dir.read("VELM.BMS"), record(15, 1, "GLASS.DAT     ", "\xAA\xBB\xCC\xDD") + rec2);
    const Settings s = read_settings(files);
    EXPECT_EQ(s.catalogue_name, "GLASS.DAT     ");
    EXPECT_EQ(s.colours.highlight, 14);
}

// The colours stay zero in the file; the defaults are applied on reading, not stored.
TEST_F(SettingsTest, StoringIntoAMissingFileWritesRecord1Only) {
    store_catalogue_name(files, "VELM.DAT");
    EXPECT_EQ(dir.read("VELM.BMS"), record(0, 0, "VELM.DAT      "));
}

TEST_F(SettingsTest, FailingWriteRaisesTheNumberAndKeepsTheFile) {
    const std::string stored = record(4, 5, "OLD.DAT       ");
    dir.write("VELM.BMS", stored);
    fs.fail_nth(platform::FileOp::write, 1, error::permission_denied);
    EXPECT_EQ(testing::failure_number([&] { store_colours(files, 1, 2); }), error::permission_denied);
    EXPECT_EQ(dir.read("VELM.BMS"), stored);
}

}  // namespace
}  // namespace velm::storage
