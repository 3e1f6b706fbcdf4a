/*
 * Checks printing to PRINTER.TXT, which stands in for a printer, and the wrapper that asks for
 * paper and tries again. The file printer goes through a file system, so faults can be injected
 * below it, and it turns most file errors into a device fault. The wrapper is tested on a
 * RecordingPrinter, which keeps the lines it accepted and can be told to fail.
 */
#include "platform/printer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "errors/failure.hpp"
#include "platform/faulty_file_system.hpp"
#include "support/temp_dir.hpp"

namespace velm::platform {
namespace {

TEST(FilePrinter, AppendsUtf8LinesAndFormFeedsToPrinterTxt) {
    velm::testing::TempDir dir;
    dir.write("PRINTER.TXT", "old\n");
    auto fs = make_host_file_system(dir.str());
    auto printer = make_file_printer(*fs);
    printer->print_line("TYPE: BELL \x82");
    printer->form_feed();
    // The old text stays, the accented letter becomes two UTF-8 bytes, and the form feed gets a
    // line of its own.
    EXPECT_EQ(dir.read("PRINTER.TXT"), "old\nTYPE: BELL \xC3\xA9\n\f\n");
}

TEST(FilePrinter, PrintsAtTheEndTheFileHasNow) {
    velm::testing::TempDir dir;
    auto fs = make_host_file_system(dir.str());
    auto printer = make_file_printer(*fs);
    // Two printers share one file. A printer that remembered its own end would write THREE at byte
    // 4, over TWO.
    auto other_window = make_file_printer(*fs);
    printer->print_line("ONE");
    other_window->print_line("TWO");
    printer->print_line("THREE");
    EXPECT_EQ(dir.read("PRINTER.TXT"), "ONE\nTWO\nTHREE\n");
    dir.write("PRINTER.TXT", "");  // emptied once it was sent to a printer
    printer->print_line("FOUR");
    // After the emptying the print starts at byte 0; an end kept at 14 would have left a gap of
    // zeros before FOUR.
    EXPECT_EQ(dir.read("PRINTER.TXT"), "FOUR\n");
}

TEST(FilePrinter, LeavesNoFileWhenNothingIsPrinted) {
    velm::testing::TempDir dir;
    auto fs = make_host_file_system(dir.str());
    { auto printer = make_file_printer(*fs); }
    // Making a printer does not create the file; that waits for the first print.
    EXPECT_FALSE(dir.exists("PRINTER.TXT"));
}

// The printer file stands for a device: whatever keeps it from being opened
// or written is the printer not answering, a full disk aside.
TEST(FilePrinter, AFileThatCannotBeOpenedOrWrittenIsThePrinterNotAnswering) {
    struct Case {
        FileOp op;
        int raised;
        int reported;
    };
    // The first number is what the file system raises, the second what the caller of the printer
    // sees. A full disk keeps its own number.
    const Case cases[] = {
        {FileOp::open, error::path_file_access_error, error::device_fault},
        {FileOp::open, error::permission_denied, error::device_fault},
        {FileOp::write, error::permission_denied, error::device_fault},
        {FileOp::write, error::disk_media_error, error::device_fault},
        {FileOp::write, error::disk_full, error::disk_full},
    };
    for (const Case& c : cases) {
        velm::testing::TempDir dir;
        FaultyFileSystem fs(make_host_file_system(dir.str()));
        fs.fail_always(c.op, c.raised, "PRINTER.TXT");
        auto printer = make_file_printer(fs);
        try {
            printer->print_line("x");
            ADD_FAILURE() << c.raised;
        } catch (const Failure& f) {
            EXPECT_EQ(f.number, c.reported) << c.raised;
        }
    }
    // A folder where the file should be: opening it fails for real.
    velm::testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "PRINTER.TXT");
    auto fs = make_host_file_system(dir.str());
    auto printer = make_file_printer(*fs);
    try {
        printer->form_feed();
        ADD_FAILURE();
    } catch (const Failure& f) {
        EXPECT_EQ(f.number, error::device_fault);
    }
}

TEST(PaperRetryPrinter, AsksForPaperThenPrintsTheSameLineAgain) {
    RecordingPrinter inner;
    int asked = 0;
    PaperRetryPrinter printer(inner, [&] { ++asked; });
    printer.print_line("first");
    // The next two tries fail with 27, the number for a lack of paper. The second line is thus
    // tried three times, with one request before each repeat, and is recorded once.
    inner.fail_next(27, 2);
    printer.print_line("second");
    printer.form_feed();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(inner.lines(), (std::vector<std::string>{"first", "second", "\f"}));
}

TEST(PaperRetryPrinter, OtherFailuresPassThrough) {
    RecordingPrinter inner;
    // This callback must not run: a failure other than 27 goes straight to the caller, with no
    // request and no new try.
    PaperRetryPrinter printer(inner, [] { FAIL() << "not a paper fault"; });
    inner.fail_next(25);
    try {
        printer.print_line("x");
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f.number, 25);
    }
}

}  // namespace
}  // namespace velm::platform
