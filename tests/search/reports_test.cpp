/*
 * Runs the whole program on scripted keys and compares what reaches the printer, the report file
 * and the screen, line by line. The first tests print the one entry shown on the edit form; those
 * after the divider print or write the result of a search, with header, entries and total. Page
 * breaks are checked through the index of each form feed, so the expected numbers depend on the
 * level, which sets how many lines a header and an entry take. A run stops when its keys are used
 * up, and run_from goes on from a named place with the same files and state.
 */
#include "search/reports.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "search_fixture.hpp"
#include "support/catalogue_bytes.hpp"
#include "support/program_run.hpp"

namespace velm {
namespace {

using app::Place;
using testing::Item;
using testing::padded;
using testing::ProgramRun;
using testing::times;

const std::string dashes(79, '-');

// Sets the level for a test: the number as a 16-bit integer, then twelve zero bytes. It has to be
// written before the program runs, and a test without it gets the shorter five-line entry.
void write_level(ProgramRun& p, int level) { p.dir.write("VELM.PTO", testing::int16_bytes(level) + std::string(12, '\0')); }

TEST(PrintShownEntry, F3OnTheEditFormPrintsTheFullLayout) {
    ProgramRun p;
    // The first 1 opens the entry screen, F5 saves, F10 returns to the menu, and 21 with Enter
    // opens the edit screen on entry 1, where F3 prints it.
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
    // The page count starts at 5 and the entry adds its five lines.
    EXPECT_EQ(p.app->search.page_line_count, 10);
    // Back in the form's key loop: F10 leaves it.
    EXPECT_TRUE(p.run_from(Place::form_loop, "{F10}{F10}"));
}

// GONG is typed over the field but not saved with F5, and the printout still says BELL: F3 prints
// the saved record, not the text on the form.
TEST(PrintShownEntry, ChangesNotSavedAreNotPrinted) {
    ProgramRun p;
    p.run("1BELL{F5}{F10}21{ENTER}GONG{F3}");
    ASSERT_FALSE(p.printer.lines().empty());
    EXPECT_EQ(p.printer.lines()[0], "       TYPE: " + padded("BELL", 40));
}

TEST(PrintShownEntry, AdvancedAndInsuranceLayouts) {
    ProgramRun p;
    write_level(p, 5);
    // PGDN leads to the next page of the form. The four Enters after MINT step over VARIATION,
    // VERSION and OTHER to the purchase date, so those three stay empty.
    p.run("1BELL{PGDN}MINT{ENTER}{ENTER}{ENTER}{ENTER}1/2/90{ENTER}9.95{PGDN}SHOP{ENTER}MAIN ST{F5}{F10}21{ENTER}{F3}");
    const auto& lines = p.printer.lines();
    // Empty fields are printed at full width and not left out, so an entry at this level takes 19
    // lines whatever was filled in. The dashes come once, after the last page's fields.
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
    // Ten entries of five lines and the form feed. After the ninth the page count is exactly 50,
    // which does not yet break the page; the tenth takes it to 55.
    EXPECT_EQ(p.printer.lines().size(), 51u);
    EXPECT_EQ(p.printer.lines().back(), "\f");
}

TEST(PrintShownEntry, APrinterFileThatCannotBeOpenedIsThePrinterNotAnswering) {
    testing::ProgramRun p(4, testing::PrintTo::printer_file);
    // A directory under the printer file's name makes opening that file fail, which the program
    // reports as a printer that does not answer.
    std::filesystem::create_directory(p.dir.path() / "PRINTER.TXT");
    p.run("1BELL{F5}{F10}21{ENTER}{F3}");
    EXPECT_EQ(p.row(1), padded("PROBLEM ENCOUNTERED.  Error code 25.", 80));
    EXPECT_EQ(p.row(3), padded("BE SURE YOUR PRINTER IS TURNED ON.", 80));
    EXPECT_EQ(p.text_at(7, 1, 30), "Push any key to start over... ");
}

TEST(PrintShownEntry, OutOfPaperAsksForPaperAndGoesOn) {
    ProgramRun p;
    p.run("1BELL{F5}{F10}");
    // The failure is armed after the entry is saved, so that it strikes the first line F3 prints.
    // Code 27 is what leads to the out of paper screen.
    p.printer.fail_next(27);
    p.run_from(Place::main_menu, "21{ENTER}{F3}");
    EXPECT_EQ(p.text_at(8, 1, 42), "PRINTER OUT OF PAPER.  LOAD MORE PAPER and");
    EXPECT_TRUE(p.printer.lines().empty());
    // A key: the form is painted afresh and the entry printed from its first line.
    p.run_from(Place::main_menu, "21{ENTER}");
    // It is armed anew because the first failure was used up in the run before. All five lines
    // then come out, so the entry is printed from its beginning and not from where it broke off.
    p.printer.fail_next(27);
    p.run_from(Place::form_loop, "{F3}X");
    EXPECT_EQ(p.printer.lines().size(), 5u);
    EXPECT_EQ(p.text_at(1, 18, 22), " EDIT / CHANGE SCREEN ");
    EXPECT_EQ(p.console.char_at(4, 6), 17);
}

// --- search reports -----------------------------------------------------------------

TEST(ReportFileName, EmptyGivesTheDefaultAndLongOrDottedNamesAreRefused) {
    // The eight-character limit leaves out the drive: A:ABCDEFGH passes with ten characters, while
    // ABCDEFGHI fails with nine. A dot is refused wherever it stands, since the extension is added
    // by the program. An empty optional stands for a refusal.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", "VELM.DOC"},          {"REPORT", "REPORT.DOC"},       {"A:REPORT", "A:REPORT.DOC"},
        {"ABCDEFGH", "ABCDEFGH.DOC"}, {"ABCDEFGHI", std::nullopt}, {"A:ABCDEFGH", "A:ABCDEFGH.DOC"},
        {"A:ABCDEFGHI", std::nullopt}, {"REPORT.TXT", std::nullopt}, {".", std::nullopt},
    };
    for (const auto& [answer, name] : cases) EXPECT_EQ(search::report_file_name(answer), name) << answer;
}

// The two BELL entries are 1 and 3, worth 100 and 12.5, so a search for BELL totals 112.50. The
// PLATE between them, worth 7, shows whether an entry was wrongly taken in.
std::vector<Item> two_bells() {
    return {{"BELL", "SILVER BELL", "ACME", "1890", "CRACKED", "100", 2, ""},
            {"PLATE", "BLUE PLATE", "ACME", "1950", "", "7", 2, ""},
            {"BELL", "CAST BELL", "SMITH", "", "", "12.5", 2, ""}};
}

// The five lines an entry takes without the higher levels' fields, the same on paper and in a
// file.
std::vector<std::string> collector_entry(const Item& it) {
    return {"       TYPE: " + padded(it.type, 40), "DESCRIPTION: " + padded(it.description, 60),
            "SOURCE/MFGR: " + padded(it.source, 40) + " YR/PERIOD: " + padded(it.year, 14),
            "       NOTE: " + padded(it.note, 25) + std::string(20, ' ') + "  - VALUE: " + padded(it.value, 8), dashes};
}

// Every line ends with a newline, the last one too, so the result can be compared with a whole
// report file.
std::string file_of(std::vector<std::string> lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

TEST(SearchReport, DiskModeWritesHeaderEntriesAndTotal) {
    ProgramRun p;
    const auto items = two_bells();
    testing::write_catalogue(p, items);
    // DISK; TYPE BELL, DESCRIPTION beginning with a blank (ignored, printed).
    p.run("3" + times(3, "{F2}") + "BELL{ENTER} X{F6}REPORT{ENTER}");
    // Twelve header lines, with the criteria as they were typed. The second holds one blank in a
    // file, where the printed header has an empty line.
    std::vector<std::string> lines = {"LISTING OF ITEMS THAT MATCH THE FOLLOWING:", " ",
                                      "            TYPE: BELL", "     DESCRIPTION:  X", "     SOURCE/MFGR: ",
                                      "     YEAR/PERIOD: ", "            NOTE: ", "           VALUE: ", "", "", "", ""};
    for (const Item& it : {items[0], items[2]})
        for (const std::string& l : collector_entry(it)) lines.push_back(l);
    // 100 + 12.5 from the entries that matched; PLATE's 7 is not in it.
    lines.push_back("TOTAL VALUE: $     112.50");
    EXPECT_EQ(p.dir.read("REPORT.DOC"), file_of(lines));
    EXPECT_EQ(p.text_at(13, 50, 31), "File name: REPORT.DOC accepted.");
    EXPECT_EQ(p.text_at(19, 48, 25), "TOTAL VALUE: $     112.50");
    EXPECT_TRUE(p.printer.lines().empty());
    // The file stays open across the return to the menu; the exit closes it.
    p.run_from(Place::form_loop, "X{F10}");
    EXPECT_TRUE(p.app->files.report_open());
    EXPECT_TRUE(p.run_from(Place::main_menu, "{F10}"));
    EXPECT_FALSE(p.app->files.report_open());
}

TEST(SearchReport, ARefusedNameIsAskedForAgainAndEscapeGivesUp) {
    ProgramRun p;
    testing::write_catalogue(p, two_bells());
    p.run("3" + times(3, "{F2}") + "BELL{F6}REPORT.TXT{ENTER}");
    EXPECT_EQ(p.text_at(11, 50, 29), "use for this report:         ");
    // Column 71 is where the answer begins, so the refused name is gone and typing starts afresh.
    EXPECT_EQ(p.console.cursor().col, 71);
    p.run_from(Place::start_search, "{ESC}");
    EXPECT_EQ(p.text_at(14, 48, 21), "ENTER THE INFORMATION");
    EXPECT_FALSE(p.app->files.report_open());
    // Escape must not be taken for an empty answer, which would have created the default file.
    EXPECT_FALSE(p.dir.exists("VELM.DOC"));
}

TEST(SearchReport, ANameTooLongForItsRowIsReadWholeAndRefused) {
    ProgramRun p;
    testing::write_catalogue(p, two_bells());
    // The directory B stands in for drive B, so a name cut short and accepted by mistake would
    // leave a file in it.
    std::filesystem::create_directory(p.dir.path() / "B");
    // A drive and nine letters: 15 characters with ".DOC", one too many. The
    // answer runs on past column 80 and the length rule refuses it whole.
    p.run("3" + times(3, "{F2}") + "BELL{F6}B:ABCDEFGHI{ENTER}");
    EXPECT_TRUE(std::filesystem::is_empty(p.dir.path() / "B"));
    EXPECT_FALSE(p.app->files.report_open());
    EXPECT_EQ(p.text_at(11, 50, 29), "use for this report:         ");
    EXPECT_EQ(p.console.cursor().col, 71);
    // Typing past the edge of the row is no input error, so the bell stays silent; the name is
    // judged only at Enter.
    EXPECT_EQ(p.console.bell_count(), 0);
    // Asked again: ten characters fit.
    p.run_from(Place::start_search, "B:ABCDEFGH{ENTER}");
    EXPECT_TRUE(p.dir.exists("B/ABCDEFGH.DOC"));
}

TEST(SearchReport, ASecondReportOfTheSameNameReplacesTheFirst) {
    ProgramRun p;
    testing::write_catalogue(p, two_bells());
    const std::string line_dsk = times(5, "{F2}");
    // Enter alone takes the default name both times. The X returns to the form, where the output
    // mode has to be chosen again with five presses.
    p.run("3" + line_dsk + "PLATE{F6}{ENTER}X" + line_dsk + "BELL{F6}{ENTER}");
    const std::string report = p.dir.read("VELM.DOC");
    // PLATE was in the first report's header and entry, so finding it would mean the second had
    // been appended.
    EXPECT_EQ(report.find("PLATE"), std::string::npos);
    // LINE - DSK: one line of 71 characters an entry, no total.
    const std::string expected_line = padded("BELL", 20) + " - " + padded("SILVER BELL", 35) + "   " + padded("1890", 10);
    EXPECT_EQ(expected_line.size(), 71u);
    EXPECT_NE(report.find("\n" + expected_line + "\n"), std::string::npos);
    EXPECT_EQ(report.find("TOTAL"), std::string::npos);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 12 + 2);
}

TEST(SearchReport, ReportFilesAreUtf8) {
    ProgramRun p;
    testing::write_catalogue(p, {{"CAF\x90", "", "", "", "", "", 2, ""}});
    p.run("3" + times(3, "{F2}") + "CAF{F6}{ENTER}");
    // The byte 90 hex is É in code page 437 and becomes two bytes in UTF-8. The blank after it
    // comes from the field's padding and keeps the match off the header line, which ends at CAF.
    EXPECT_NE(p.dir.read("VELM.DOC").find("TYPE: CAF\xC3\x89 "), std::string::npos);
}

TEST(SearchReport, DeletedEntriesGoToTheReportFileOpenBefore) {
    ProgramRun p;
    auto items = two_bells();
    items[1].status = storage::entry_status::deleted;
    testing::write_catalogue(p, items);
    // No report file yet: the write fails and the error handler says so.
    p.run("3" + times(3, "{F2}") + "{F7}");
    EXPECT_EQ(p.row(3).substr(0, 15), "ERROR CODE:  52");
    EXPECT_EQ(p.text_at(8, 1, 41), "A BAD FILE NUMBER ERROR HAS OCCURRED.  IT");
    // With one open from a search, F7 writes to it: no header, no prompt.
    ProgramRun q;
    testing::write_catalogue(q, items);
    // The search leaves VELM.DOC open, and F7 writes on at its end. The mode is chosen again
    // before F7, as the return to the form resets it.
    q.run("3" + times(3, "{F2}") + "BELL{F6}{ENTER}X" + times(3, "{F2}") + "{F7}");
    std::vector<std::string> tail = collector_entry(items[1]);
    // The total counts the deleted PLATE alone; the 112.50 of the search before is not carried
    // over.
    tail.push_back("TOTAL VALUE: $       7.00");
    const std::string report = q.dir.read("VELM.DOC");
    ASSERT_GT(report.size(), file_of(tail).size());
    // Only the end is compared, because the search's own report stands before it in the same file.
    EXPECT_EQ(report.substr(report.size() - file_of(tail).size()), file_of(tail));
}

TEST(SearchReport, AMissingDriveGoesToTheErrorHandler) {
    ProgramRun p;
    testing::write_catalogue(p, two_bells());
    // There is no directory for drive Q, so the name passes the length rule and the failure comes
    // when the file is opened.
    p.run("3" + times(3, "{F2}") + "BELL{F6}Q:REPORT{ENTER}");
    EXPECT_EQ(p.text_at(8, 1, 48), "THE SPECIFIED FILE OR DISK DRIVE DOES NOT EXIST.");
}

TEST(SearchReport, ContinuousPagesAtCollectorLevel) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(10));
    p.run("3{F2}ITEM{F6}");
    const auto& lines = p.printer.lines();
    // The first page holds 12 header lines and eight entries of five, which puts the form feed at
    // index 52. Two entries, a blank line, the total and the last form feed follow. The values run
    // from 1 to 10, hence 55.00.
    ASSERT_EQ(lines.size(), 12u + 8 * 5 + 1 + 2 * 5 + 3);
    EXPECT_EQ(lines[0], "LISTING OF ITEMS THAT MATCH THE FOLLOWING:");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "            TYPE: ITEM");
    EXPECT_EQ(lines[52], "\f");  // after 8 entries, without a prompt
    EXPECT_NE(p.text_at(21, 1, 39), "Put a new sheet of page in the printer.");
    EXPECT_EQ(lines[lines.size() - 3], "");
    EXPECT_EQ(lines[lines.size() - 2], "TOTAL VALUE: $      55.00");
    EXPECT_EQ(lines.back(), "\f");
}

TEST(SearchReport, OneLinePagesEndWithAFormFeedOnly) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(50));
    p.run("3" + times(4, "{F2}") + "ITEM{F6}");
    const auto& lines = p.printer.lines();
    // The header takes 12 of the page's 56 lines, leaving 44 for entries; the other six go on the
    // second page. No total is printed in this mode.
    ASSERT_EQ(lines.size(), 12u + 44 + 1 + 6 + 1);
    EXPECT_EQ(lines[12], padded("ITEM 1", 20) + " - " + padded("NUMBER 1", 35) + "  " + padded("191", 10));
    EXPECT_EQ(lines[12].size(), 70u);
    EXPECT_EQ(lines[56], "\f");
    EXPECT_EQ(lines[62], padded("ITEM 50", 20) + " - " + padded("NUMBER 50", 35) + "  " + padded("1950", 10));
    EXPECT_EQ(lines.back(), "\f");
}

TEST(SearchReport, InsuranceLevelHeaderAndOneEntryFillTheFirstPage) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(3), 5);
    p.run("3{F2}ITEM{F6}");
    const auto& lines = p.printer.lines();
    // The header at this level has 27 lines and an entry 19, so entry 1 ends at index 45 and the
    // form feed is at 46. The next page has no header and holds two entries, 38 lines.
    ASSERT_GE(lines.size(), 47u);
    EXPECT_EQ(lines[8], "       CONDITION: ");
    EXPECT_EQ(lines[10], "           OTHER: ");
    EXPECT_EQ(lines[12], "      DATE PURCH: ");
    EXPECT_EQ(lines[17], "  PURCHASED FROM: ");
    EXPECT_EQ(lines[22], "            MISC: ");
    EXPECT_EQ(lines[26], "");
    EXPECT_EQ(lines[27], "       TYPE: " + padded("ITEM 1", 40));
    EXPECT_EQ(lines[46], "\f");
    EXPECT_EQ(lines[47 + 38], "\f");  // two entries a page after that
}

}  // namespace
}  // namespace velm
