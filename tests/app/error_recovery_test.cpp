/*
 * Drives the error screens through the whole program, with faults set on its file system or an
 * error number handed straight to error_recovery. Keys are queued beforehand, and a run returns
 * true when the program has ended, false when it has used up its keys and still waits. The tests
 * then read the screen, the settings file and the next Place. Together they pin down which errors
 * start over, which offer a new file name, which are corrected and where Escape ends the program.
 */
#include "app/error_recovery.hpp"

#include <gtest/gtest.h>

#include "errors/failure.hpp"
#include "platform/printer.hpp"
#include "support/catalogue_bytes.hpp"
#include "support/program_run.hpp"

namespace velm {
namespace {

using app::Place;
using platform::FileOp;
using testing::ProgramRun;

// Fills a text to the full 80 columns, so that comparing a row also shows that nothing older is
// left to the right of it.
std::string padded(std::string s) {
    s.resize(80, ' ');
    return s;
}

void expect_header(const ProgramRun& p, int number) {
    EXPECT_EQ(p.row(1), padded("AN ERROR HAS BEEN DETECTED"));
    EXPECT_EQ(p.row(2), padded(""));
    EXPECT_EQ(p.row(3), padded("ERROR CODE:  " + std::to_string(number) + " "));
}

// No key is given, yet the menu is on the screen: the switch to one page asks the user nothing.
TEST(ErrorRecovery, OnePageDisplaySwitchesToSinglePageModeSilently) {
    ProgramRun p(1);
    EXPECT_FALSE(p.run(""));
    EXPECT_TRUE(p.app->single_page_mode);
    EXPECT_EQ(p.console.active_page(), 0);
    EXPECT_EQ(p.console.char_at(1, 2), 176);
    EXPECT_EQ(p.console.char_at(1, 78), 176);
    EXPECT_EQ(p.text_at(5, 28, 22), " <1> Make New Entries ");
}

TEST(ErrorRecovery, Error5InSinglePageModeGetsTheGeneralScreen) {
    ProgramRun p;
    p.run("");
    // Set by hand, so that error 5 can no longer be met by switching modes and has to be shown
    // like other errors.
    p.app->single_page_mode = true;
    p.console.type("X");
    EXPECT_EQ(app::error_recovery(*p.app, 5), Place::full_restart);
    expect_header(p, 5);
    EXPECT_EQ(p.text_at(16, 1, 30), "Push any key to start over... ");
}

TEST(ErrorRecovery, WriteProtectedDisk) {
    ProgramRun p;
    // Fails at every opening, not just the first, so that starting over meets the fault again.
    p.fs.fail_always(FileOp::open, 70, "VELM.PTO");
    EXPECT_FALSE(p.run(""));
    expect_header(p, 70);
    EXPECT_EQ(p.row(8), padded("THE DISK IS WRITE PROTECTED.  Please remove write protection."));
    EXPECT_EQ(p.row(16), padded("Push any key to start over... "));
    // Another key starts over and meets the same fault; Escape ends.
    p.console.type("X");
    p.console.type("{ESC}");
    EXPECT_TRUE(p.run_from(Place::full_restart, ""));
}

TEST(ErrorRecovery, MessagesAtRowEightByNumber) {
    // Lines are expected from row 8 down, so the three of error 52 fill rows 8 to 10. An empty
    // list means that row 8 stays blank and only the prompt is shown.
    const std::pair<int, std::vector<const char*>> cases[] = {
        {72, {"DISK MEDIA ERROR.  You may have a bad disk."}},
        {52, {"A BAD FILE NUMBER ERROR HAS OCCURRED.  ITS MOST LIKELY CAUSE IS A",
              "PROBLEM WITH THE FILE NAME.  RUN THE RESET PROGRAM DESCRIBED IN THE",
              "MANUAL, THEN START THE COMPUTER AGAIN."}},
        {57, {}},
        {63, {}},
    };
    for (const auto& [number, lines] : cases) {
        ProgramRun p;
        p.run("");
        // Escape ends the program at this prompt, where another key would start over.
        p.console.type("{ESC}");
        EXPECT_EQ(app::error_recovery(*p.app, number), Place::end_program) << number;
        expect_header(p, number);
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(p.row(8 + static_cast<int>(i)), padded(lines[i]));
        if (lines.empty()) {
            EXPECT_EQ(p.row(8), padded(""));
        }
        EXPECT_EQ(p.row(16), padded("Push any key to start over... "));
    }
}

TEST(ErrorRecovery, MissingDriveLeadsToTheNameScreen) {
    ProgramRun p;
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "B:STAMPS.DAT"));
    // The catalogue's lock file, the first of its files, is on that drive.
    EXPECT_FALSE(p.run(""));
    expect_header(p, 76);
    EXPECT_EQ(p.row(8), padded("THE SPECIFIED FILE OR DISK DRIVE DOES NOT EXIST."));
    EXPECT_EQ(p.row(10), padded("Push any key to change filename... "));
    // Starting again meets the missing drive once more, so this key answers that prompt and the
    // name screen follows.
    p.console.type("Y");
    p.run_from(Place::full_restart, "X");
    EXPECT_EQ(p.text_at(1, 1, 26), "Current Filename: B:STAMPS");
}

TEST(ErrorRecovery, EscapeAtTheChangeFilenamePromptEndsAtOnce) {
    ProgramRun p;
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "B:STAMPS.DAT"));
    EXPECT_TRUE(p.run("{ESC}"));
    // The exit screen is drawn on page 0, so page 1 still being active shows that it was passed
    // over.
    EXPECT_EQ(p.console.active_page(), 1);  // no exit screen
}

TEST(ErrorRecovery, MissingFileFallsBackToTheDefaultCatalogue) {
    ProgramRun p;
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "COINS.DAT"));
    // Only the first opening fails. After X has answered the message, the settings name VELM.DAT
    // and the restart goes through to the menu.
    p.fs.fail_nth(FileOp::open, 1, 53, "COINS.PTO");
    EXPECT_FALSE(p.run("X"));
    EXPECT_EQ(p.dir.read("VELM.BMS").substr(4, 14), "VELM.DAT      ");
    EXPECT_EQ(p.text_at(13, 28, 30), " <5> File Name [ VELM       ] ");
    EXPECT_EQ(p.app->form.form_mode, app::FormMode::new_entry);  // the menu cleared the count
}

// The form mode doubles as the count of corrections in a row. The twelve keys answer twelve
// correction messages; the thirteenth error leaves row 5 blank, so no further correction is
// offered and the program waits.
TEST(ErrorRecovery, TheThirteenthCorrectionInARowOnlyOffersTheStartOver) {
    ProgramRun p;
    p.fs.fail_always(FileOp::open, 53, "VELM.PTO");
    EXPECT_FALSE(p.run(std::string(12, 'X')));
    EXPECT_EQ(static_cast<int>(p.app->form.form_mode), 13);
    expect_header(p, 53);
    EXPECT_EQ(p.row(5), padded(""));
    EXPECT_EQ(p.row(16), padded("Push any key to start over... "));
}

TEST(ErrorRecovery, CorrectionShowsItsMessage) {
    ProgramRun p;
    p.fs.fail_nth(FileOp::open, 1, 53, "VELM.PTO");
    // Without a key the run halts at the message, before a restart can paint over it.
    p.run("");
    expect_header(p, 53);
    EXPECT_EQ(p.row(5), padded("Correcting invalid data filename.  Push any key... "));
}

TEST(ErrorRecovery, AFailingCorrectionWaitsForAKeyInsteadOfLooping) {
    ProgramRun p;
    p.fs.fail_always(FileOp::open, 53, "VELM.PTO");
    // The correction has to write the settings, and this makes that fail too. The header must then
    // show 70, the second error, with the program waiting for a key.
    p.fs.fail_always(FileOp::write, 70, "VELM.BMS");
    EXPECT_FALSE(p.run("X"));
    expect_header(p, 70);
    EXPECT_EQ(p.row(16), padded("Push any key to start over... "));
}

TEST(ErrorRecovery, DiskFullOverwritesTheTopRowsOnly) {
    ProgramRun p;
    p.run("");
    // Set after the first run, so that the menu is already up when F1 leads to the failing write.
    p.fs.fail_always(FileOp::write, 61, "VELM.BMS");
    EXPECT_FALSE(p.run_from(Place::main_menu, "{F1}"));
    EXPECT_EQ(p.row(1), padded(" Your disk is full.  If you are using floppies, you should start using"));
    EXPECT_EQ(p.row(2), padded("another floppy.  If you are using a hard disk, you will need to"));
    EXPECT_EQ(p.row(3), padded("delete some other files"));
    EXPECT_EQ(p.row(4), padded(""));
    EXPECT_EQ(p.row(5), padded("Push any key to start over... "));
    EXPECT_EQ(p.row(6), padded(""));
    // A menu line further down is still there, which shows that the message did not clear the
    // screen.
    EXPECT_EQ(p.text_at(9, 28, 30), " <3> Search / Printed Reports ");
    // Any key, Escape too, starts over.
    p.console.type("{ESC}");
    EXPECT_EQ(app::error_recovery(*p.app, 61), Place::full_restart);
}

TEST(ErrorRecovery, DeviceFault) {
    ProgramRun p;
    p.run("");
    // Escape starts over here, unlike on the general error screen, where it ends the program.
    p.console.type("{ESC}");
    EXPECT_EQ(app::error_recovery(*p.app, 25), Place::full_restart);
    EXPECT_EQ(p.row(1), padded("PROBLEM ENCOUNTERED.  Error code 25."));
    EXPECT_EQ(p.row(3), padded("BE SURE YOUR PRINTER IS TURNED ON."));
    EXPECT_EQ(p.row(4), padded("THIS ERROR COULD ALSO BE CAUSED BY NOT HAVING A FILES=20 (or greater) LINE"));
    EXPECT_EQ(p.row(5), padded("IN YOUR CONFIG.SYS FILE."));
    EXPECT_EQ(p.row(7), padded("Push any key to start over... "));
}

TEST(ErrorRecovery, DiskNotReadyWaitsForF1OrEscape) {
    ProgramRun p;
    p.fs.fail_nth(FileOp::open, 1, 71, "VELM.PTO");
    // None of these keys is F1 or Escape, so the screen stays and the run ends still waiting.
    EXPECT_FALSE(p.run("AB{ENTER}"));
    EXPECT_EQ(p.row(1), padded("DATA DISK NOT READY."));
    EXPECT_EQ(p.row(4), padded("Push F1 to enter a new drive and filename."));
    EXPECT_EQ(p.row(6), padded("Push ESC to exit."));
    // The single fault is used up, so this start goes through; it is set again before each of the
    // two runs below.
    p.run_from(Place::full_restart, "");
    p.fs.fail_nth(FileOp::open, 1, 71, "VELM.PTO");
    EXPECT_FALSE(p.run_from(Place::full_restart, "{F1}"));
    EXPECT_EQ(p.text_at(1, 1, 18), "Current Filename: ");
    p.fs.fail_nth(FileOp::open, 1, 71, "VELM.PTO");
    EXPECT_TRUE(p.run_from(Place::full_restart, "{ESC}"));
    // Escape on this screen leaves by way of the exit screen, which is read from page 0.
    EXPECT_EQ(p.console.row_text(0, 1).substr(0, 8), "F O R   ");
}

TEST(ErrorRecovery, OutOfPaperAsksForPaperAndPrintsTheLineAgain) {
    ProgramRun p;
    p.run("");
    platform::RecordingPrinter raw;
    platform::PaperRetryPrinter printer(raw, [&] { app::show_paper_out(*p.app); });
    // One print fails with error 27. The retry printer then calls show_paper_out, which takes the
    // X queued below, and sends the same line again.
    raw.fail_next(27);
    p.console.type("X");
    printer.print_line("TYPE: BELL");
    expect_header(p, 27);
    EXPECT_EQ(p.row(8), padded("PRINTER OUT OF PAPER.  LOAD MORE PAPER and"));
    EXPECT_EQ(p.row(10), padded("push any key to continue... "));
    // The line is there exactly once: neither lost by the failure nor doubled by the retry.
    EXPECT_EQ(raw.lines(), std::vector<std::string>{"TYPE: BELL"});
}

}  // namespace
}  // namespace velm
