// Printing the printer file: its pages, lp found on PATH and given the file,
// said plainly when it is not there, and the file emptied of what was sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "spreadsheet_fixture.hpp"
#include "utility/jobs/printer_file.hpp"
#include "utility_fixture.hpp"

namespace velm {
namespace {

using testing::ProgramRun;
using testing::TempDir;

using testing::FakePrintCommand;

// Two form feeds make three pages, the last ended by no form feed of its own. The size is 7 + 2 +
// 7 + 2 + 7 = 25 bytes, the figure the messages and screens below must show.
const std::string three_pages = "LINE 1\n\f\nLINE 2\n\f\nLINE 3\n";

// A form feed closes a page, and text after the last one counts as one more. Only line ends that
// follow a form feed at the end are held back: "A\n\f\n\n\n" is 6 bytes, of which 3 are printable,
// while "A\n\f\nB" keeps all 5 because B comes after. A lone "\n" has no form feed before it, so
// it stays printable though it makes no page.
TEST(PrinterFile, PagesAreCountedByFormFeedsAndTheLineEndsAfterTheLastOneAreNotPrinted) {
    struct Case {
        std::string text;
        std::uint64_t pages;
        std::size_t printable;  // bytes given to the printer
    };
    const Case cases[] = {
        {"", 0, 0},      {"\n", 0, 1},           {"ONE LINE\n", 1, 9},    {"A\n\f\n", 1, 3}, {"A\n\f\n\n\n", 1, 3},
        {three_pages, 3, 25}, {"\f\n\f\n", 2, 3}, {"A\r\n\f\r\n", 1, 4}, {"A\n\f\nB", 2, 5},
    };
    for (const Case& c : cases) {
        ProgramRun p;
        p.dir.write("PRINTER.TXT", c.text);
        const utility::PrinterFileState s = utility::inspect_printer_file(p.fs);
        EXPECT_EQ(s.pages, c.pages) << c.text;
        // The size stays that of the whole file even where fewer bytes are printable, because
        // emptying goes by this figure.
        EXPECT_EQ(s.bytes, c.text.size());
        EXPECT_EQ(s.printable, c.printable) << c.text;
    }
}

TEST(PrinterFile, LpGetsTheFileAndItIsEmptiedOfWhatWasSent) {
    ProgramRun p;
    p.dir.write("PRINTER.TXT", three_pages);
    // The line this script echoes comes back in brackets at the end of the success message.
    const FakePrintCommand lp("echo 'request id is fake-7 (1 file(s))'\n");
    const testing::ScriptRun r = testing::run_flags(p.fs, {"--print"});
    EXPECT_EQ(r.status, utility::exit_status::ok) << r.err;
    EXPECT_EQ(r.out, "velm-utility: PRINTER.TXT (3 pages, 25 bytes) sent to the default printer (request id is fake-7 (1 file(s)))\n");
    // The name travels only as the -t title; there is no file operand, and the contents are
    // checked through input().
    EXPECT_EQ(lp.arguments(), "-t\nPRINTER.TXT\n");
    EXPECT_EQ(lp.input(), three_pages);
    EXPECT_EQ(p.dir.read("PRINTER.TXT"), three_pages) << "kept without --empty";

    // A file that ends with a form feed and a line end: the printer is not
    // given the line end (a page of nothing); the file stays as it is.
    p.dir.write("PRINTER.TXT", "LINE 1\n\f\n");
    ASSERT_EQ(testing::run_flags(p.fs, {"--print"}).status, utility::exit_status::ok);
    // Of the 9 bytes in the file the first 8 are sent; the form feed itself must still reach the
    // printer.
    EXPECT_EQ(lp.input(), "LINE 1\n\f");
    EXPECT_EQ(p.dir.read("PRINTER.TXT"), "LINE 1\n\f\n");
    p.dir.write("PRINTER.TXT", three_pages);

    // What the catalogue program prints after the file was sent stays.
    const utility::PrintResult sent = utility::print_printer_file(p.fs, utility::find_print_command());
    ASSERT_EQ(sent.outcome, utility::PrintOutcome::sent);
    p.dir.write("PRINTER.TXT", three_pages + "LATER\n");
    // Exactly the 25 bytes counted when the file was sent are cut from its front, so the 6 bytes
    // of "LATER\n" remain. Clearing the whole file here would lose output that was never printed.
    utility::empty_printer_file(p.fs, sent.file.bytes);
    EXPECT_EQ(p.dir.read("PRINTER.TXT"), "LATER\n");

    p.dir.write("PRINTER.TXT", three_pages);
    // With --empty the job counts as one that writes, and is refused while a window holds the
    // catalogue, so this run gets a catalogue to work beside.
    testing::write_full_catalogue(p.dir, {testing::sample_entries()[0]}, 1);
    const testing::ScriptRun emptied = testing::run_flags(p.fs, {"--print", "--empty"});
    EXPECT_EQ(emptied.status, utility::exit_status::ok);
    EXPECT_NE(emptied.out.find("; the file is emptied\n"), std::string::npos) << emptied.out;
    EXPECT_EQ(p.dir.read("PRINTER.TXT"), "");
}

// Both failures are met with --empty given, which shows that the emptying depends on a successful
// send and not on the flag alone.
TEST(PrinterFile, NoLpOrAFailingLpIsSaidPlainlyAndTheFileKept) {
    ProgramRun p;
    p.dir.write("PRINTER.TXT", three_pages);
    {
        const FakePrintCommand none("");
        const testing::ScriptRun r = testing::run_flags(p.fs, {"--print", "--empty"});
        EXPECT_EQ(r.status, utility::exit_status::failed);
        EXPECT_EQ(r.err, "velm-utility: the print command lp (CUPS) is not installed: PRINTER.TXT was not sent; print it "
                         "from another program, or install cups-client\n");
    }
    {
        // What lp writes to its error output is quoted in the message, its own full stop included,
        // which is why ".;" appears in the text expected.
        const FakePrintCommand failing("echo 'lp: No default destination.' >&2\nexit 1\n");
        const testing::ScriptRun r = testing::run_flags(p.fs, {"--print", "--empty"});
        EXPECT_EQ(r.status, utility::exit_status::failed);
        EXPECT_EQ(r.err, "velm-utility: lp did not take PRINTER.TXT (3 pages, 25 bytes): lp: No default destination.; the file is kept\n");
    }
    EXPECT_EQ(p.dir.read("PRINTER.TXT"), three_pages);
    p.dir.write("PRINTER.TXT", "");
    // Nothing to print is news and not an error: it is looked for in the ordinary output.
    EXPECT_EQ(testing::run_flags(p.fs, {"--print"}).out, "velm-utility: PRINTER.TXT is empty: nothing to print\n");
}

// Each UtilityRun starts the program afresh, so each key string begins with 8 to reach the print
// screen. The false result means the program has not ended and its screen can still be read.
TEST(PrinterFile, ThePrintScreenSendsTheFileAndOffersToEmptyIt) {
    ProgramRun p;
    testing::write_full_catalogue(p.dir, {testing::sample_entries()[0]}, 1);
    p.dir.write("PRINTER.TXT", three_pages);
    {
        const FakePrintCommand none("");
        testing::UtilityRun u(p.dir.str());
        EXPECT_FALSE(u.run("8"));
        EXPECT_EQ(u.text_at(8, 4, 33), "PRINTER.TXT: 3 PAGES, 25 BYTES.  ") << u.screen();
        EXPECT_EQ(u.text_at(10, 4, 73), "THE PRINT COMMAND lp (CUPS) IS NOT INSTALLED ON THIS MACHINE, SO THE FILE");
    }
    const FakePrintCommand lp("echo 'request id is fake-7 (1 file(s))'\n");
    {
        testing::UtilityRun u(p.dir.str());
        // Y answers the question about sending only. The one about emptying is left open, so the
        // file must still be whole afterwards.
        EXPECT_FALSE(u.run("8Y"));
        EXPECT_EQ(u.text_at(12, 4, 28), "SENT TO THE DEFAULT PRINTER.") << u.screen();
        EXPECT_EQ(u.text_at(13, 6, 32), "request id is fake-7 (1 file(s))");
        EXPECT_EQ(u.text_at(15, 4, 29), "EMPTY PRINTER.TXT NOW? (Y/N) ");
    }
    EXPECT_EQ(p.dir.read("PRINTER.TXT"), three_pages);
    {
        testing::UtilityRun u(p.dir.str());
        // The second Y answers the emptying question, and only then does the file lose its
        // contents.
        EXPECT_FALSE(u.run("8YY"));
        EXPECT_EQ(u.text_at(17, 4, 25), "PRINTER.TXT IS EMPTY NOW.") << u.screen();
    }
    EXPECT_EQ(p.dir.read("PRINTER.TXT"), "");
    testing::UtilityRun u(p.dir.str());
    EXPECT_FALSE(u.run("8"));
    EXPECT_EQ(u.text_at(24, 1, 48), "PRINTER.TXT IS EMPTY: THERE IS NOTHING TO PRINT.") << u.screen();
}

}  // namespace
}  // namespace velm
