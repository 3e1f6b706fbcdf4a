#include "app/main_menu.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

const Attribute normal{7, 0};
const Attribute reverse{0, 7};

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
        ProgramRun p;
        p.run(key);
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
    EXPECT_EQ(p.console.char_at(1, 78), 176);
    p.run_from(Place::main_menu, "{F6}");
    EXPECT_FALSE(p.app->single_page_mode);
    EXPECT_EQ(p.console.char_at(1, 2), 178);
    EXPECT_EQ(p.console.char_at(1, 78), ' ');
}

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
    EXPECT_EQ(p.console.attribute_at(7, 30), (Attribute{15, 1}));
}

TEST(MainMenu, EscapeAndF10Exit) {
    for (const char* key : {"{ESC}", "{F10}"}) {
        ProgramRun p;
        EXPECT_TRUE(p.run(key)) << key;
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
    EXPECT_EQ(p.text_at(13, 28, 30), " <5> File Name [ B:ABCDEFGH ] ");
}

TEST(MainMenu, HandOverStartsTheUtilitiesProgramInTheFolder) {
    ProgramRun p;
    p.dir.write("utility", "#!/bin/sh\n");
    ::chmod((p.dir.path() / "utility").c_str(), 0755);
    EXPECT_TRUE(p.run("4"));
    EXPECT_EQ(p.runner.started, p.dir.str() + "/utility");
    EXPECT_EQ(p.text_at(19, 48, 28), " LOADING CATALOG UTILITIES  ");
    EXPECT_EQ(p.app->index_handles, (index::IndexHandles{0, 0, 0}));
    EXPECT_FALSE(p.app->files.main_open());
}

TEST(MainMenu, HandOverWithoutAUtilitiesProgramIsAMissingFile) {
    ProgramRun p;
    EXPECT_FALSE(p.run("4"));
    EXPECT_EQ(p.row(3), "ERROR CODE:  53" + std::string(65, ' '));
    EXPECT_EQ(p.text_at(5, 1, 51), "Correcting invalid data filename.  Push any key... ");
}

// Moving between screens ten thousand times keeps the stack where it was.
std::uintptr_t lowest_frame = UINTPTR_MAX;
std::uintptr_t highest_frame = 0;
Place measured_main_menu(app::App& a) {
    auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    lowest_frame = std::min(lowest_frame, here);
    highest_frame = std::max(highest_frame, here);
    return app::main_menu(a);
}

TEST(MainMenu, TenThousandVisitsDoNotGrowTheStack) {
    ProgramRun p;
    app::PlaceTable places = program::place_table();
    places[static_cast<std::size_t>(Place::main_menu)] = measured_main_menu;
    std::string keys;
    // The level screen left with another key, F6, the name screen left with
    // Escape: four visits of the menu each.
    for (int i = 0; i < 2500; ++i) keys += "6X{F6}5{ESC}";
    p.console.type(keys);
    try {
        app::run_trampoline(*p.app, places, Place::program_start);
    } catch (const console::ScriptExhausted&) {
    }
    EXPECT_LT(highest_frame - lowest_frame, 256u);
}

TEST(Exit, LeavingFromTheTooSmallMessageIsTheExit) {
    testing::TempDir dir;
    auto files = platform::make_host_file_system(dir.str());
    testing::TooSmallWindow window("1BELL{F5}B");  // a saved entry, then typing on the form
    console::Console screen(window);
    platform::RecordingPrinter printer;
    testing::RecordingRunner runner;
    app::App app(screen, *files, printer, runner);
    app::run_trampoline(app, program::place_table());
    EXPECT_TRUE(app.exiting);
    EXPECT_EQ(screen.visible_page(), 0);
    const std::string finished = "F O R   M E M O R A B I L I A   C O L L E C T I O N S   Finished ";
    EXPECT_EQ(screen.page(0).row_text(1).substr(0, finished.size()), finished);
    EXPECT_FALSE(app.files.main_open());
    EXPECT_EQ(testing::record_at(dir.read("VELM.DAT"), 236, 1).substr(174, 4), "BELL");
}

}  // namespace
}  // namespace velm

namespace velm {
namespace {

TEST(Exit, AFailureDuringTheExitEndsTheProgramAtOnce) {
    ProgramRun p;
    p.run("");
    app::PlaceTable places = program::place_table();
    places[static_cast<std::size_t>(Place::exit_program)] = [](app::App& a) -> Place {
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
