#include "search/reports.hpp"

#include <gtest/gtest.h>

#include "support/catalogue_bytes.hpp"
#include "support/program_run.hpp"

namespace velm {
namespace {

using app::Place;
using testing::ProgramRun;

std::string padded(std::string s, std::size_t width) {
    s.resize(width, ' ');
    return s;
}

const std::string dashes(79, '-');

void write_level(ProgramRun& p, int level) { p.dir.write("VELM.PTO", testing::int16_bytes(level) + std::string(12, '\0')); }

TEST(PrintShownEntry, F3OnTheEditFormPrintsTheFullLayout) {
    ProgramRun p;
    p.run("1BELL{ENTER}SILVER BELL{ENTER}ACME{ENTER}1890{ENTER}CRACKED{ENTER}12.50{F5}{F10}21{ENTER}{F3}");
    const std::vector<std::string> expected = {
        "       TYPE: " + padded("BELL", 40),
        "DESCRIPTION: " + padded("SILVER BELL", 60),
        "SOURCE/MFGR: " + padded("ACME", 40) + " YR/PERIOD: " + padded("1890", 14),
        "       NOTE: " + padded("CRACKED", 25) + std::string(20, ' ') + "  - VALUE: " + padded("12.50", 8),
        dashes,
    };
    EXPECT_EQ(p.printer.lines(), expected);
    EXPECT_EQ(p.text_at(22, 5, 15), std::string(15, ' '));
    EXPECT_EQ(p.app->search.page_line_count, 10);
    // Back in the form's key loop: F10 leaves it.
    EXPECT_TRUE(p.run_from(Place::form_loop, "{F10}{F10}"));
}

TEST(PrintShownEntry, ChangesNotSavedAreNotPrinted) {
    ProgramRun p;
    p.run("1BELL{F5}{F10}21{ENTER}GONG{F3}");
    ASSERT_FALSE(p.printer.lines().empty());
    EXPECT_EQ(p.printer.lines()[0], "       TYPE: " + padded("BELL", 40));
}

TEST(PrintShownEntry, AdvancedAndInsuranceLayouts) {
    ProgramRun p;
    write_level(p, 5);
    p.run("1BELL{PGDN}MINT{ENTER}{ENTER}{ENTER}{ENTER}1/2/90{ENTER}9.95{PGDN}SHOP{ENTER}MAIN ST{F5}{F10}21{ENTER}{F3}");
    const auto& lines = p.printer.lines();
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[4], "  CONDITION: " + padded("MINT", 40));
    EXPECT_EQ(lines[5], "  VARIATION: " + std::string(40, ' '));
    EXPECT_EQ(lines[6], "    VERSION: " + std::string(20, ' '));
    EXPECT_EQ(lines[7], "      OTHER: " + std::string(40, ' '));
    EXPECT_EQ(lines[8], " DATE PURCH: 1/2/90     -     ORIG COST : " + padded("9.95", 10));
    EXPECT_EQ(lines[9], "     NOTE-1: " + std::string(60, ' '));
    EXPECT_EQ(lines[12], "PURCH. FROM: " + padded("SHOP", 35));
    EXPECT_EQ(lines[13], std::string(13, ' ') + padded("MAIN ST", 35));
    EXPECT_EQ(lines[15], "        ZIP: " + std::string(10, ' '));
    EXPECT_EQ(lines[17], "       MISC: " + std::string(24, ' '));
    EXPECT_EQ(lines[18], dashes);
}

TEST(PrintShownEntry, AFullPageAsksForANewSheet) {
    ProgramRun p;
    p.run("1A{F5}{F10}21{ENTER}{F3}{F3}{F3}{F3}{F3}{F3}{F3}{F3}{F3}{F3}");
    // 5 lines at the start, 5 an entry: the tenth passes 50.
    EXPECT_EQ(p.text_at(21, 1, 39), "Put a new sheet of page in the printer.");
    EXPECT_EQ(p.text_at(22, 1, 28), "Push any key to continue... ");
    EXPECT_EQ(p.printer.lines().size(), 51u);
    EXPECT_EQ(p.printer.lines().back(), "\f");
}

TEST(PrintShownEntry, OutOfPaperAsksForPaperAndGoesOn) {
    ProgramRun p;
    p.run("1BELL{F5}{F10}");
    p.printer.fail_next(27);
    p.run_from(Place::main_menu, "21{ENTER}{F3}");
    EXPECT_EQ(p.text_at(8, 1, 42), "PRINTER OUT OF PAPER.  LOAD MORE PAPER and");
    EXPECT_TRUE(p.printer.lines().empty());
    // A key: the form is painted afresh and the entry printed from its first line.
    p.run_from(Place::main_menu, "21{ENTER}");
    p.printer.fail_next(27);
    p.run_from(Place::form_loop, "{F3}X");
    EXPECT_EQ(p.printer.lines().size(), 5u);
    EXPECT_EQ(p.text_at(1, 18, 22), " EDIT / CHANGE SCREEN ");
    EXPECT_EQ(p.console.char_at(4, 6), 17);
}

}  // namespace
}  // namespace velm
