/*
 * Checks how a 14-byte catalogue name field becomes a set of file names. An unusable first byte
 * gives the default name; the derivation then replaces the three characters after the first dot to
 * name the companion files, and forms the lock and base names without blanks. A name that cannot
 * yield a distinct set is replaced as a whole by the default set and flagged.
 */
#include "storage/catalogue_names.hpp"

#include <gtest/gtest.h>

namespace velm::storage {
namespace {

TEST(CatalogueNameFromField, DefaultWhenTheFirstByteIsBelow48) {
    // The limit is the byte value of the digit 0. Bytes have to be compared as unsigned: 81 taken
    // as a signed char would be negative and wrongly count as below 48. Its literal is split
    // because B and C would otherwise be read as further hex digits.
    const struct {
        std::string field;
        std::string name;
    } cases[] = {
        {std::string(14, '\0'), "VELM.DAT"},           // never written
        {std::string(14, ' '), "VELM.DAT"},            // blank
        {" STAMPS.DAT   ", "VELM.DAT"},                // leading blank
        {".DAT          ", "VELM.DAT"},
        {"-X.DAT        ", "VELM.DAT"},
        {"/X.DAT        ", "VELM.DAT"},                // 47
        {"0X.DAT        ", "0X.DAT        "},          // 48: kept, blanks included
        {"B:STAMPS.DAT  ", "B:STAMPS.DAT  "},
        {"\x81" "BC.DAT       ", "\x81" "BC.DAT       "},  // above 128 is left to the derivation
    };
    for (const auto& c : cases) EXPECT_EQ(catalogue_name_from_field(c.field), c.name) << c.field;
}

TEST(DeriveCompanionNames, OverwritesAfterTheDotAndKeepsTheRest) {
    // The first dot decides: in A.B.C the three characters B.C are overwritten, giving A.DA2.
    // Blanks after the name stay in the companion names, so their length does not change, but are
    // dropped from the lock name.
    const struct {
        std::string name;
        std::string advanced, insurance, parameter, lock, base;
    } cases[] = {
        {"VELM.DAT", "VELM.DA2", "VELM.DA3", "VELM.PTO", "VELM.LCK", "VELM"},
        {"B:STAMPS.DAT  ", "B:STAMPS.DA2  ", "B:STAMPS.DA3  ", "B:STAMPS.PTO  ", "B:STAMPS.LCK", "B:STAMPS"},
        {"AB.D          ", "AB.DA2        ", "AB.DA3        ", "AB.PTO        ", "AB.LCK", "AB"},
        {"ABCDEFGHIJ.XYZ", "ABCDEFGHIJ.DA2", "ABCDEFGHIJ.DA3", "ABCDEFGHIJ.PTO", "ABCDEFGHIJ.LCK", "ABCDEFGHIJ"},
        // 128 does not count; after the "." nothing is examined.
        {"AB\x80.DAT      ", "AB\x80.DA2      ", "AB\x80.DA3      ", "AB\x80.PTO      ", "AB\x80.LCK", "AB\x80"},
        {"ABC.D\x90T      ", "ABC.DA2      ", "ABC.DA3      ", "ABC.PTO      ", "ABC.LCK", "ABC"},
        {"A.B.C         ", "A.DA2         ", "A.DA3         ", "A.PTO         ", "A.LCK", "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CatalogueNames n = derive_companion_names(c.name);
        EXPECT_FALSE(n.replaced_by_default);
        EXPECT_EQ(n.catalogue_name, c.name);
        EXPECT_EQ(n.advanced, c.advanced);
        EXPECT_EQ(n.insurance, c.insurance);
        EXPECT_EQ(n.parameter, c.parameter);
        EXPECT_EQ(n.lock, c.lock);
        EXPECT_EQ(n.base_name, c.base);
    }
}

TEST(LockName, CataloguesThatShareIndexFilesShareTheLock) {
    // Names under six letters are filled up with X in the index names and STAMPSAB is cut to six,
    // so different catalogues can meet in one index file. The lock drops the filling again and is
    // in upper case; a name made only of X keeps one.
    const struct {
        std::string name, lock;
    } cases[] = {
        {"VELM.DAT", "VELM.LCK"},
        {"VELMX.DAT     ", "VELM.LCK"},   // VELMXX01.NDX as for VELM
        {"velmxx.dat    ", "VELM.LCK"},
        {"STAMPSAB.DAT  ", "STAMPS.LCK"}, // STAMPS01.NDX
        {"STAMPSCD.DAT  ", "STAMPS.LCK"},
        {"STAMPS.DAT    ", "STAMPS.LCK"},
        {"B:COINS.DAT   ", "B:COINS.LCK"},
        {"X.DAT         ", "X.LCK"},      // XXXXXX01.NDX
        {"XX.DAT        ", "X.LCK"},
        {"B1.DAT        ", "B1.LCK"},     // no index names: by the base name
    };
    for (const auto& c : cases) EXPECT_EQ(derive_companion_names(c.name).lock, c.lock) << c.name;
}

TEST(DeriveCompanionNames, NamesThatCannotNameAFileSetGiveTheDefaultSet) {
    // The checks on the extension ignore case and look at three characters only, so da2 and DA3X
    // both collide with a companion file. The dot must leave room for three characters within the
    // first 14: ABCDEFGHIJK.XY has two.
    const std::string cases[] = {
        "AB\x81.DAT      ",  // 129 before the "."
        "\xFF" "BC.DAT       ",
        "NODOTINNAME   ",    // no "." at all
        "ABCDEFGHIJKLMN.DAT",  // no "." among the first 14
        "ABCDEFGHIJK.XY",    // two after the ".": the companions would be one file
        "ABCDEFGHIJKLM.",
        "STAMPS.PTO    ",     // the main file would be its own parameter file
        "STAMPS.da2    ",
        "STAMPS.DA3X   ",
        "velm.bms      ",     // or the settings file
    };
    for (const auto& name : cases) {
        SCOPED_TRACE(name);
        const CatalogueNames n = derive_companion_names(name);
        // The flag lets a caller tell a replaced name from VELM.DAT given as such, since the names
        // themselves are the same.
        EXPECT_TRUE(n.replaced_by_default);
        EXPECT_EQ(n.catalogue_name, "VELM.DAT");
        EXPECT_EQ(n.advanced, "VELM.DA2");
        EXPECT_EQ(n.insurance, "VELM.DA3");
        EXPECT_EQ(n.parameter, "VELM.PTO");
        EXPECT_EQ(n.lock, "VELM.LCK");
        EXPECT_EQ(n.base_name, "VELM");
    }
}

}  // namespace
}  // namespace velm::storage
