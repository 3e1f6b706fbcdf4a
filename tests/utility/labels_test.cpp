// The field labels: written by the utilities into the parameter file's bytes
// that hold them and nothing else, refused when they do not fit, and shown
// afterwards by the catalogue program's form and the spreadsheet's headings.
#include <gtest/gtest.h>

#include "spreadsheet_fixture.hpp"
#include "utility/jobs/field_labels.hpp"
#include "utility_fixture.hpp"

namespace velm {
namespace {

using testing::ProgramRun;
namespace status = utility::exit_status;

constexpr std::size_t record = storage::ParameterRecord::length;

// A parameter file of 15 records, every byte of the label records 'z' but
// the first, so that every label reads as stored and each change shows.
void patterned_catalogue(ProgramRun& p) {
    testing::write_full_catalogue(p.dir, testing::sample_entries(), 5);
    std::string pto = p.dir.read("VELM.PTO");
    pto.resize(15 * record, 'z');
    p.dir.write("VELM.PTO", pto);
}

TEST(FieldLabels, ALabelIsWrittenInItsOwnBytesOnly) {
    struct Case {
        std::string_view number;
        std::string_view text;
        std::size_t offset;  // in the file
        std::string bytes;   // written there
    };
    const Case cases[] = {
        {"1", "ITEM", 1 * record + 10, "ITEM"},
        {"1", "NO", 1 * record + 10, "NO  "},
        {"11", "LOCATION", 2 * record + 2, "LOCATION"},
        {"11", "", 2 * record + 2, "    MISC"},
        {"2", "GRADE", 6 * record, "GRADE    "},
        {"6", "BOUGHT ON", 10 * record, "BOUGHT ON "},
        {"10", "Café", 14 * record, "Caf\x82  "},
        {"4", "", 8 * record, "OTHER"},
    };
    for (const Case& c : cases) {
        ProgramRun p;
        patterned_catalogue(p);
        std::string expected = p.dir.read("VELM.PTO");
        expected.replace(c.offset, c.bytes.size(), c.bytes);
        const testing::ScriptRun r = testing::run_flags(p.fs, {"--label", c.number, c.text});
        EXPECT_EQ(r.status, status::ok) << r.err;
        EXPECT_EQ(p.dir.read("VELM.PTO"), expected) << c.number << " " << c.text;
    }
    // A parameter file that lacks the record grows to it, the records
    // between reading as never written (the default labels).
    ProgramRun p;
    testing::write_full_catalogue(p.dir, testing::sample_entries(), 3);
    const std::string before = p.dir.read("VELM.PTO");
    ASSERT_EQ(testing::run_flags(p.fs, {"--label", "9", "SEEN"}).status, status::ok);
    EXPECT_EQ(p.dir.read("VELM.PTO"), before + std::string(13 * record - before.size(), '\0') + "SEEN  " + std::string(8, '\0'));
    const testing::ScriptRun listed = testing::run_flags(p.fs, {"--labels"});
    EXPECT_EQ(listed.status, status::ok);
    EXPECT_EQ(listed.out,
              "velm-utility: the field labels of VELM (label, field, width, label now):\n"
              " 1  NOTE         4  \"NOTE\"\n"
              " 2  CONDITION    9  \"CONDITION\"\n"
              " 3  VARIATION    9  \"VARIATION\"\n"
              " 4  OTHER        5  \"OTHER\"\n"
              " 5  VERSION      7  \"VERSION\"\n"
              " 6  DATE PURCH  10  \"DATE PURCH\"\n"
              " 7  ORIG COST    9  \"ORIG COST\"\n"
              " 8  NOTE-1       6  \"NOTE-1\"\n"
              " 9  NOTE-2       6  \"SEEN  \"\n"
              "10  NOTE-3       6  \"NOTE-3\"\n"
              "11  MISC         8  \"    MISC\"\n");
}

TEST(FieldLabels, ATextThatDoesNotFitIsRefusedWithNothingWritten) {
    ProgramRun p;
    patterned_catalogue(p);
    const std::string before = p.dir.read("VELM.PTO");
    const std::pair<std::vector<std::string_view>, std::string> refused[] = {
        {{"--label", "2", "CONDITIONS"},
         "velm-utility: label 2 (CONDITION) has room for 9 characters, \"CONDITIONS\" has 10; nothing written\n"},
        {{"--label", "11", "Éclat"}, "velm-utility: label 11 (MISC) cannot begin with \"É\" (it would read as the default); nothing written\n"},
        {{"--label", "1", "A\tB"}, "velm-utility: label 1 (NOTE): \"A\tB\" has a control character; nothing written\n"},
        {{"--label", "1", "€"}, "velm-utility: label 1 (NOTE): \"€\" has a character the catalogue's files cannot hold; nothing written\n"},
    };
    for (const auto& [args, said] : refused) {
        const testing::ScriptRun r = testing::run_flags(p.fs, args);
        EXPECT_EQ(r.status, status::failed);
        EXPECT_EQ(r.err, said);
    }
    for (std::vector<std::string_view> args : {std::vector<std::string_view>{"--label", "12", "X"}, {"--label", "0", "X"},
                                               {"--label", "two", "X"}, {"--label", "2"}, {"--labels", "2"}})
        EXPECT_EQ(testing::run_flags(p.fs, args).status, status::usage) << args[1];
    EXPECT_EQ(p.dir.read("VELM.PTO"), before);
}

TEST(FieldLabels, TheScreenRenamesALabelAndTheFormAndTheExportShowIt) {
    ProgramRun p;
    testing::write_full_catalogue(p.dir, {testing::sample_entries()[0]}, 3);
    {
        testing::UtilityRun u(p.dir.str());
        EXPECT_FALSE(u.run("0"));
        EXPECT_EQ(u.text_at(8, 4, 37), "LABEL  FIELD         ROOM   LABEL NOW") << u.screen();
        EXPECT_EQ(u.text_at(10, 4, 36), "  2    CONDITION      9    CONDITION");
        EXPECT_EQ(u.text_at(21, 4, 38), "LABEL TO RENAME (1-11, ENTER TO END): ");
    }
    {
        // Eleven typed: the last two do not go in.
        testing::UtilityRun u(p.dir.str());
        EXPECT_FALSE(u.run("02{ENTER}GRADE OF IT{ENTER}"));
        EXPECT_EQ(u.text_at(24, 1, 27), "LABEL 2 IS NOW \"GRADE OF \".") << u.screen();
        EXPECT_EQ(u.text_at(10, 4, 36), "  2    CONDITION      9    GRADE OF ");
        EXPECT_EQ(u.console.bell_count(), 2);  // I and T
    }
    {
        testing::UtilityRun u(p.dir.str());
        EXPECT_FALSE(u.run("0{ENTER}"));
        EXPECT_EQ(u.text_at(21, 21, 27), " <0> NAME THE FIELD LABELS ") << u.screen();
    }
    // The catalogue program's form, page 2.
    p.run("1{PGDN}");
    EXPECT_EQ(p.row(8).substr(0, 11), "GRADE OF  \x11") << p.screen();
    // The spreadsheet's heading.
    ASSERT_EQ(testing::run_flags(p.fs, {"--export", "OUT.CSV"}).status, status::ok);
    EXPECT_NE(p.dir.read("OUT.CSV").find("\"YEAR/PERIOD\",\"NOTE\",\"VALUE\",\"GRADE OF\",\"VARIATION\""), std::string::npos)
        << p.dir.read("OUT.CSV");
}

}  // namespace
}  // namespace velm
