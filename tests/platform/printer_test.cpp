#include "platform/printer.hpp"

#include <gtest/gtest.h>

#include "errors/failure.hpp"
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
    EXPECT_EQ(dir.read("PRINTER.TXT"), "old\nTYPE: BELL \xC3\xA9\n\f\n");
}

TEST(FilePrinter, LeavesNoFileWhenNothingIsPrinted) {
    velm::testing::TempDir dir;
    auto fs = make_host_file_system(dir.str());
    { auto printer = make_file_printer(*fs); }
    EXPECT_FALSE(dir.exists("PRINTER.TXT"));
}

TEST(PaperRetryPrinter, AsksForPaperThenPrintsTheSameLineAgain) {
    RecordingPrinter inner;
    int asked = 0;
    PaperRetryPrinter printer(inner, [&] { ++asked; });
    printer.print_line("first");
    inner.fail_next(27, 2);
    printer.print_line("second");
    printer.form_feed();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(inner.lines(), (std::vector<std::string>{"first", "second", "\f"}));
}

TEST(PaperRetryPrinter, OtherFailuresPassThrough) {
    RecordingPrinter inner;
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
