/*
 * Checks how DOS file names are split, refused, given another extension and turned into host
 * names. parse_dos_name yields a drive, 0 when none is given, and the parts between the
 * separators; the other functions work on text directly, in code page 437.
 */
#include "platform/dos_names.hpp"

#include <gtest/gtest.h>

#include "errors/failure.hpp"

namespace velm::platform {
namespace {

struct NameCase {
    const char* name;
    char drive;
    std::vector<std::string> parts;
};

TEST(DosNames, SplitsDriveFoldersAndFile) {
    // The drive letter is raised to upper case but the parts keep their case; trailing blanks go,
    // and both slashes separate.
    const NameCase cases[] = {
        {"VELM.DAT", 0, {"VELM.DAT"}},
        {"VELM.DAT      ", 0, {"VELM.DAT"}},
        {"b:STAMPS.DAT  ", 'B', {"STAMPS.DAT"}},
        {"B:\\DATA\\X.DAT", 'B', {"DATA", "X.DAT"}},
        {"data/x.doc", 0, {"data", "x.doc"}},
        {"caf\x82.DAT", 0, {"caf\x82.DAT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DosName n = parse_dos_name(c.name);
        EXPECT_EQ(n.drive, c.drive);
        EXPECT_EQ(n.parts, c.parts);
    }
}

TEST(DosNames, RefusesBadNamesWithError64) {
    // Among these are a drive without a file, a parent folder, an empty part between two
    // separators, wildcards and a control character.
    const char* bad[] = {"", "    ", "1:X.DAT", "A:", "X\\..\\Y", "..\\X.DAT", "A\\\\B", "X*.DAT", "X?.DAT",
                         "A|B", "C:D:E", "tab\there", "X<Y"};
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        try {
            parse_dos_name(name);
            ADD_FAILURE() << "accepted";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number, 64);
        }
    }
}

TEST(DosNames, ASiblingNameChangesOnlyTheLastPartsExtension) {
    // A dot in a folder's name is no extension: DATA.OLD\VELM gains .RST at its end, and A.B.C
    // loses only the C.
    struct Case {
        std::string_view name, extension, sibling;
    } const cases[] = {
        {"VELMXX01.NDX", "TMP", "VELMXX01.TMP"},
        {"VELM", "JNL", "VELM.JNL"},
        {"B:DATA.OLD\\VELM", "RST", "B:DATA.OLD\\VELM.RST"},
        {"DATA.OLD/VELM.DAT", "R01", "DATA.OLD/VELM.R01"},
        {"A.B.C", "TMP", "A.B.TMP"},
    };
    for (const Case& c : cases) EXPECT_EQ(with_extension(c.name, c.extension), c.sibling) << c.name;
}

TEST(DosNames, HostPartsAreUtf8AndUpperCaseOnlyForAscii) {
    EXPECT_EQ(host_part_upper("stamps.dat"), "STAMPS.DAT");
    EXPECT_EQ(host_part("caf\x82"), "caf\xC3\xA9");
    // Byte 0x82 stays a small e with acute; only a to z are raised.
    EXPECT_EQ(host_part_upper("caf\x82"), "CAF\xC3\xA9");
}

}  // namespace
}  // namespace velm::platform
