/*
 * Checks the main menu by scripted keys: moving the selection, the function keys, leaving the
 * program and handing over to the utilities program. Most tests start the program in a temporary
 * folder, let the keys run out and then inspect the screen cells, the app state and the files. The
 * hand-over tests use a recording runner, so no real program is started and the chosen path can be
 * compared. The last tests call the trampoline directly, with places swapped in the table or with
 * a window of their own, to check stack use and the behaviour of the exit.
 */
#include "app/main_menu.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/trampoline.hpp"
#include "errors/failure.hpp"
#include "program/places.hpp"
#include "support/catalogue_bytes.hpp"
#include "support/program_run.hpp"
#include "support/too_small_window.hpp"

namespace velm {
namespace {

using app::Place;
using console::Attribute;
using testing::ProgramRun;

// Foreground first, then background. The selected item is recognised by the two being swapped,
// which holds here because a fresh folder starts with colours 7 on 0.
const Attribute normal{7, 0};
const Attribute reverse{0, 7};

// Item n stands on row 3 + 2n, so item 1 is row 5 and item 6 row 15. Up from item 1 must therefore
// reverse row 15 and put row 5 back to normal.
TEST(MainMenu, ArrowsMoveTheSelectionWithWrapAround) {
    ProgramRun p;
    p.run("{UP}");
    EXPECT_EQ(p.console.attribute_at(15, 30), reverse);
    EXPECT_EQ(p.console.attribute_at(5, 30), normal);
    p.run_from(Place::main_menu, "{UP}{DOWN}{DOWN}");  // painted afresh: 1, then 6, 1, 2
    EXPECT_EQ(p.console.attribute_at(7, 30), reverse);
    EXPECT_EQ(p.console.attribute_at(15, 30), normal);
    EXPECT_EQ(p.console.attribute_at(5, 30), normal);
}

TEST(MainMenu, EnterStartsTheSelectedItem) {
    ProgramRun p;
    p.run("{UP}{ENTER}");  // item 6: the level screen
    EXPECT_EQ(p.text_at(5, 1, 19), "Current version is:");
}

TEST(MainMenu, UnlistedKeysOnlyFlashFunctionLoading) {
    for (const char* key : {"{F2}", "{F3}", "{F4}", "{F5}", "{F7}", "{F8}", "{F9}", "X", "7", "{#0}"}) {
        // A fresh program for each key, so that text left behind by one key cannot be taken for
        // the effect of another.
        ProgramRun p;
        p.run(key);
        // Whatever the key showed beside the prompt must be blank again over its full width of 30,
        // with the menu and the cursor column as before.
        EXPECT_EQ(p.text_at(19, 48, 30), std::string(30, ' ')) << key;
        EXPECT_EQ(p.text_at(5, 28, 22), " <1> Make New Entries ") << key;
        EXPECT_EQ(p.console.cursor().col, 48) << key;
    }
}

TEST(MainMenu, F6TogglesSinglePageModeAndItsMarks) {
    ProgramRun p;
    p.run("{F6}");
    EXPECT_TRUE(p.app->single_page_mode);
    EXPECT_EQ(p.console.char_at(1, 2), 176);
    // Column 78 lies in the five blanks that end the title row (22 + 31 + 22 = 75 cells are used),
    // so a mark there can come from single page mode alone.
    EXPECT_EQ(p.console.char_at(1, 78), 176);
    // Entering at the menu keeps the app and its mode, so the second F6 switches off what the
    // first switched on.
    p.run_from(Place::main_menu, "{F6}");
    EXPECT_FALSE(p.app->single_page_mode);
    EXPECT_EQ(p.console.char_at(1, 2), 178);
    EXPECT_EQ(p.console.char_at(1, 78), ' ');
}

// One press takes 14 on 0 to 7 on 0, the next takes 7 on 0 to 15 on 1. The colours are two 16-bit
// numbers at offsets 0 and 2; the name from offset 4 and the index switch in record 2 must survive
// the write.
TEST(MainMenu, ColourToggleStoresTheColoursInRecordOne) {
    ProgramRun p;
    p.dir.write("VELM.BMS", testing::settings_record(14, 0, "VELM.DAT") + testing::index_record(1));
    p.run("{F1}");
    std::string bms = p.dir.read("VELM.BMS");
    EXPECT_EQ(testing::int16_at(bms, 0), 7);
    EXPECT_EQ(testing::int16_at(bms, 2), 0);
    EXPECT_EQ(bms.substr(4, 14), "VELM.DAT      ");
    EXPECT_EQ(testing::int16_at(bms, 22), 1);  // record 2 untouched
    p.run_from(Place::main_menu, "{F1}");
    bms = p.dir.read("VELM.BMS");
    EXPECT_EQ(testing::int16_at(bms, 0), 15);
    EXPECT_EQ(testing::int16_at(bms, 2), 1);
    // Item 2 is not selected, so its cells show the plain colours and prove that the new pair is
    // used on screen as well as stored.
    EXPECT_EQ(p.console.attribute_at(7, 30), (Attribute{15, 1}));
}

TEST(MainMenu, EscapeAndF10Exit) {
    for (const char* key : {"{ESC}", "{F10}"}) {
        ProgramRun p;
        EXPECT_TRUE(p.run(key)) << key;
        // The menu is painted on page 1, so the exit has to switch both the active and the visible
        // page back to 0 before its closing line can be seen.
        EXPECT_EQ(p.console.active_page(), 0);
        EXPECT_EQ(p.console.visible_page(), 0);
        const std::string finished = "F O R   M E M O R A B I L I A   C O L L E C T I O N S   Finished ";
        EXPECT_EQ(p.console.row_text(1).substr(0, finished.size()), finished);
        EXPECT_FALSE(p.app->files.main_open());
    }
}

TEST(MainMenu, BaseNameIsCutToTenCharacters) {
    ProgramRun p;
    std::filesystem::create_directory(p.dir.path() / "B");
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "B:ABCDEFGH.DAT"));
    p.run("");
    // Two characters of drive and eight of name fill the ten cells exactly; the .DAT suffix is
    // what gets cut.
    EXPECT_EQ(p.text_at(13, 28, 30), " <5> File Name [ B:ABCDEFGH ] ");
}

// The hand-over goes through the runner: it reports the installed
// velm-utility (beside velm, or on PATH) and starts the program chosen.
TEST(MainMenu, HandOverStartsTheInstalledUtilitiesFirst) {
    ProgramRun p;
    p.dir.write("UTILITY", "#!/bin/sh\n");  // the user's own, but an installed one comes first
    ::chmod((p.dir.path() / "UTILITY").c_str(), 0700);
    p.runner.installed = "/usr/bin/velm-utility";
    EXPECT_TRUE(p.run("4"));
    EXPECT_EQ(p.runner.asked_for, "velm-utility");
    EXPECT_EQ(p.runner.started, "/usr/bin/velm-utility");
    EXPECT_EQ(p.text_at(19, 48, 28), " LOADING CATALOG UTILITIES  ");
    // By the time the other program has been started, the indexes and the main file are closed
    // here.
    EXPECT_EQ(p.app->index_handles, (index::IndexHandles{0, 0, 0}));
    EXPECT_FALSE(p.app->files.main_open());
}

// Without an installed one, a UTILITY of the catalogue's folder runs only
// when it belongs to the user and no one else can change it or its folder.
TEST(MainMenu, HandOverRunsAUtilityOfTheFolderOnlyWhenItIsTheUsersOwn) {
    struct Case {
        const char* what;
        mode_t file_mode;
        mode_t folder_mode;
        bool other_owner;
        const char* refusal;  // nullptr: it is started
    };
    // The sticky bit makes the difference between the folders 01777 and 0777: with it, other users
    // cannot rename or delete a file they do not own, so they cannot put another in its place. A
    // file without an execute bit is passed over as if absent, which is why the last case gives
    // the message for nothing found.
    const Case cases[] = {
        {"the user's own", 0755, 0700, false, nullptr},
        {"in a folder others may write, but sticky", 0755, 01777, false, nullptr},
        {"another user's", 0755, 0700, true, "UTILITY IN THIS FOLDER IS NOT RUN: IT BELONGS TO ANOTHER USER."},
        {"others may change it", 0757, 0700, false, "UTILITY IN THIS FOLDER IS NOT RUN: OTHER USERS CAN CHANGE IT."},
        {"its group may change it", 0775, 0700, false, "UTILITY IN THIS FOLDER IS NOT RUN: OTHER USERS CAN CHANGE IT."},
        {"others may replace it", 0755, 0777, false, "UTILITY IN THIS FOLDER IS NOT RUN: OTHER USERS CAN CHANGE IT."},
        {"not a program", 0644, 0700, false, "velm-utility IS NEITHER BESIDE velm NOR IN A FOLDER OF THE PATH."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Giving the file to another user needs root, so without it this case is skipped and not
        // reported as a failure.
        if (c.other_owner && ::geteuid() != 0) continue;  // only root can give a file away
        ProgramRun p;
        const std::string program = p.dir.str() + "/utility";
        p.dir.write("utility", "#!/bin/sh\n");
        // Set by chmod because the mode given at creation is reduced by the umask, which would
        // spoil the group and other bits under test.
        ASSERT_EQ(::chmod(program.c_str(), c.file_mode), 0);
        if (c.other_owner) {
            ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chmod(p.dir.str().c_str(), c.folder_mode), 0);
        p.run("4");
        ::chmod(p.dir.str().c_str(), 0700);
        if (!c.refusal) {
            EXPECT_EQ(p.runner.started, program);
            continue;
        }
        EXPECT_EQ(p.runner.started, "");
        EXPECT_EQ(p.text_at(21, 1, 41), "THE CATALOG UTILITIES CAN NOT BE STARTED:");
        // Compares as many characters as the refusal has, since the row is padded with blanks to
        // the page width.
        EXPECT_EQ(p.row(22).substr(0, std::string(c.refusal).size()), c.refusal);
    }
}

// Where no program can be started the screen says so, and a key goes back
// to the menu with the catalogue as it was (its name kept, its files open).
TEST(MainMenu, HandOverThatStartsNothingKeepsTheCatalogue) {
    struct Case {
        const char* what;
        std::optional<int> start_fails;  // the installed program found, its start fails
        const char* reason;
    };
    const Case cases[] = {
        {"nothing installed", std::nullopt, "velm-utility IS NEITHER BESIDE velm NOR IN A FOLDER OF THE PATH."},
        {"found, not started", error::file_not_found, "THE PROGRAM WAS FOUND BUT DID NOT START. ERROR CODE 53 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun p;
        p.dir.write("VELM.BMS", testing::settings_record(7, 0, "STAMPS.DAT"));
        if (c.start_fails) {
            p.runner.installed = "/usr/bin/velm-utility";
            p.runner.fails_with = c.start_fails;
        }
        // Saves an entry in STAMPS and returns to the menu before the hand-over, so that there is
        // something to find again afterwards.
        EXPECT_FALSE(p.run("1BELL{F5}{F10}4"));
        EXPECT_EQ(p.text_at(21, 1, 41), "THE CATALOG UTILITIES CAN NOT BE STARTED:");
        EXPECT_EQ(p.text_at(22, 1, static_cast<int>(std::string(c.reason).size())), c.reason);
        EXPECT_EQ(p.text_at(24, 1, 25), "Push any key for menu... ");
        // A key: the menu again, on STAMPS.
        ProgramRun q;
        q.dir.write("VELM.BMS", testing::settings_record(7, 0, "STAMPS.DAT"));
        // The second program repeats the setup of the first, with one more key at the end. With
        // nothing installed, the value copied here is simply the one left unset above.
        q.runner.installed = p.runner.installed;
        q.runner.fails_with = c.start_fails;
        EXPECT_FALSE(q.run("1BELL{F5}{F10}4X"));
        EXPECT_EQ(q.text_at(13, 28, 30), " <5> File Name [ STAMPS     ] ");
        EXPECT_EQ(q.text_at(19, 30, 19), "Select a function: ");
        EXPECT_EQ(q.dir.read("VELM.BMS").substr(4, 14), "STAMPS.DAT    ");
        EXPECT_TRUE(q.app->files.main_open());
        // Item 2 edits an existing entry, and 1 is the number of the entry saved before the failed
        // hand-over.
        q.run_from(Place::main_menu, "21{ENTER}");
        EXPECT_EQ(q.text_at(4, 7, 4), "BELL");  // STAMPS's entry, not the default catalogue's
    }
}

// Moving between screens ten thousand times keeps the stack where it was.
std::uintptr_t lowest_frame = UINTPTR_MAX;
// The extremes start the wrong way round, lowest at the maximum and highest at 0, so the first
// visit sets both.
std::uintptr_t highest_frame = 0;
// Stands in for the menu in the place table: it notes the address of its own stack frame and then
// passes on to the real menu, so the program behaves as usual.
Place measured_main_menu(app::App& a) {
    auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    lowest_frame = std::min(lowest_frame, here);
    highest_frame = std::max(highest_frame, here);
    return app::main_menu(a);
}

TEST(MainMenu, TenThousandVisitsDoNotGrowTheStack) {
    ProgramRun p;
    app::PlaceTable places = program::place_table();
    // Changes a local copy of the table; the other places stay the real ones.
    places[static_cast<std::size_t>(Place::main_menu)] = measured_main_menu;
    std::string keys;
    // The level screen left with another key, F6, the name screen left with
    // Escape: four visits of the menu each.
    for (int i = 0; i < 2500; ++i) keys += "6X{F6}5{ESC}";
    p.console.type(keys);
    try {
        // The keys never leave the program, so the run ends with ScriptExhausted once they are
        // used up. That is the expected end and is swallowed below.
        app::run_trampoline(*p.app, places, Place::program_start);
    } catch (const console::ScriptExhausted&) {
    }
    // A return to the menu that nested instead of unwinding would add a frame each time: even 16
    // bytes a visit would come to 160,000 over ten thousand visits, far above 256.
    EXPECT_LT(highest_frame - lowest_frame, 256u);
}

TEST(Exit, LeavingFromTheTooSmallMessageIsTheExit) {
    testing::TempDir dir;
    auto files = platform::make_host_file_system(dir.str());
    testing::TooSmallWindow window("1BELL{F5}B");  // a saved entry, then typing on the form
    console::Console screen(window);
    platform::RecordingPrinter printer;
    testing::RecordingRunner runner;
    // Put together by hand because the console needs the special window. The objects passed in are
    // declared earlier and so are destroyed after app.
    app::App app(screen, *files, printer, runner);
    app::run_trampoline(app, program::place_table());
    EXPECT_TRUE(app.exiting);
    EXPECT_EQ(screen.visible_page(), 0);
    const std::string finished = "F O R   M E M O R A B I L I A   C O L L E C T I O N S   Finished ";
    EXPECT_EQ(screen.page(0).row_text(1).substr(0, finished.size()), finished);
    EXPECT_FALSE(app.files.main_open());
    // The entry saved with F5 is on disk as record 1, with its text at offset 174 of the 236
    // bytes, although the program was left in the middle of typing.
    EXPECT_EQ(testing::record_at(dir.read("VELM.DAT"), 236, 1).substr(174, 4), "BELL");
}

}  // namespace
}  // namespace velm

namespace velm {
namespace {

TEST(Exit, AFailureDuringTheExitEndsTheProgramAtOnce) {
    ProgramRun p;
    // Brings the program to its menu first, so that the main file is open and closing it can be
    // checked at the end.
    p.run("");
    app::PlaceTable places = program::place_table();
    places[static_cast<std::size_t>(Place::exit_program)] = [](app::App& a) -> Place {
        // Set before the throw, as this is what tells the trampoline that the failure belongs to
        // the exit.
        a.exiting = true;
        throw Failure{error::disk_media_error};
    };
    p.console.type("{ESC}");
    app::run_trampoline(*p.app, places, Place::main_menu);  // returns: no error screen waits for a key
    EXPECT_NE(p.row(1).substr(0, 26), "AN ERROR HAS BEEN DETECTED");
    EXPECT_FALSE(p.app->files.main_open());
}

}  // namespace
}  // namespace velm
