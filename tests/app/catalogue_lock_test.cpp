// One window changes a catalogue at a time: the catalogue lock through the
// whole program, with another window standing in as a second lock holder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/trampoline.hpp"
#include "support/catalogue_bytes.hpp"
#include "support/program_run.hpp"

namespace velm {
namespace {

using app::Place;
using platform::FileOp;
using testing::ProgramRun;

const std::string velm_settings = testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(0);

// The settings' catalogue name field.
std::string stored_name(const ProgramRun& p) { return p.dir.read("VELM.BMS").substr(4, 14); }

// Another window on the same folder.
struct OtherWindow {
    explicit OtherWindow(const ProgramRun& p) : fs(platform::make_host_file_system(p.dir.str())) {}
    // True when that window could take the lock now (and then lets it go).
    bool could_lock(const char* lock_file) { return fs->try_lock(lock_file) != nullptr; }
    std::unique_ptr<platform::FileSystem> fs;
};

TEST(CatalogueLock, ACatalogueOpenElsewhereIsNotOpenedAndTheRunEndsWithNothingWritten) {
    ProgramRun p;
    p.dir.write("VELM.BMS", velm_settings);
    OtherWindow other(p);
    auto held = other.fs->try_lock("VELM.LCK");
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(p.run(""));
    EXPECT_EQ(p.text_at(8, 1, 43), "THE CATALOG VELM IS OPEN IN ANOTHER WINDOW.");
    EXPECT_EQ(p.text_at(12, 1, 25), "NOTHING HAS BEEN CHANGED.");

    ProgramRun q;
    q.dir.write("VELM.BMS", velm_settings);
    OtherWindow second(q);
    auto also_held = second.fs->try_lock("VELM.LCK");
    EXPECT_TRUE(q.run("X"));  // the key ends the run
    EXPECT_EQ(q.app->in_use_elsewhere, "VELM");
    EXPECT_FALSE(q.app->exiting);  // no exit screen
    EXPECT_EQ(q.fs.count(FileOp::write), 0);
    EXPECT_EQ(q.fs.count(FileOp::open), 1);  // the settings file, for reading; no catalogue file
    EXPECT_EQ(q.dir.read("VELM.BMS"), velm_settings);
    for (const char* f : {"VELM.DAT", "VELM.PTO", "VELM.DA2", "VELM.DA3"}) EXPECT_FALSE(q.dir.exists(f)) << f;
}

TEST(CatalogueLock, F1OnTheNoticeLeadsToAnotherCatalogue) {
    ProgramRun p;
    p.dir.write("VELM.BMS", velm_settings);
    OtherWindow other(p);
    auto held = other.fs->try_lock("VELM.LCK");
    EXPECT_FALSE(p.run(""));
    EXPECT_EQ(p.text_at(14, 1, 58), "Push F1 to use another catalog, any other key to leave... ");
    EXPECT_FALSE(p.run_from(Place::catalogue_reload, "{F1}"));
    EXPECT_EQ(p.text_at(1, 1, 22), "Current Filename: VELM");
    // Esc: no catalogue is open to go back to, so the one named is tried
    // again.
    EXPECT_FALSE(p.run_from(Place::name_selection, "{ESC}"));
    EXPECT_EQ(p.text_at(8, 1, 43), "THE CATALOG VELM IS OPEN IN ANOTHER WINDOW.");
    EXPECT_FALSE(p.run_from(Place::name_selection, "STAMPS{ENTER}"));
    EXPECT_EQ(p.text_at(13, 28, 30), " <5> File Name [ STAMPS     ] ");
    EXPECT_EQ(stored_name(p), "STAMPS.DAT    ");
    EXPECT_FALSE(other.could_lock("STAMPS.LCK"));
    EXPECT_TRUE(p.dir.exists("STAMPS.DAT"));
    for (const char* f : {"VELM.DAT", "VELM.PTO"}) EXPECT_FALSE(p.dir.exists(f)) << f;
}

TEST(CatalogueLock, HeldFromTheReloadAcrossReloadsUntilTheExit) {
    ProgramRun p;
    OtherWindow other(p);
    p.run("");
    EXPECT_FALSE(other.could_lock("VELM.LCK"));
    p.run_from(Place::main_menu, "6X");  // the level screen left: a catalogue reload
    EXPECT_EQ(p.text_at(13, 28, 30), " <5> File Name [ VELM       ] ");
    EXPECT_FALSE(other.could_lock("VELM.LCK"));
    EXPECT_TRUE(p.run_from(Place::main_menu, "{F10}"));
    EXPECT_TRUE(other.could_lock("VELM.LCK"));
    EXPECT_EQ(p.dir.read("VELM.LCK"), "");  // only the lock on it counts
}

TEST(CatalogueLock, DroppedByTheShutDownOfATerminationSignal) {
    ProgramRun p;
    OtherWindow other(p);
    p.run("1BELL");
    EXPECT_FALSE(other.could_lock("VELM.LCK"));
    app::shut_down(*p.app);
    EXPECT_TRUE(other.could_lock("VELM.LCK"));
}

TEST(CatalogueLock, DroppedBeforeTheUtilitiesStart) {
    ProgramRun p;
    p.dir.write("UTILITY", "#!/bin/sh\n");
    ::chmod((p.dir.path() / "UTILITY").c_str(), 0755);
    OtherWindow other(p);
    bool free_for_the_utilities = false;
    p.runner.at_start = [&] { free_for_the_utilities = other.could_lock("VELM.LCK"); };
    p.run("");
    EXPECT_FALSE(other.could_lock("VELM.LCK"));
    EXPECT_TRUE(p.run_from(Place::main_menu, "4"));
    EXPECT_FALSE(p.runner.started.empty());
    EXPECT_TRUE(free_for_the_utilities);
}

TEST(CatalogueLock, ASwitchToAFreeCatalogueMovesTheLock) {
    ProgramRun p;
    OtherWindow other(p);
    p.run("");
    p.run_from(Place::main_menu, "5STAMPS{ENTER}");
    EXPECT_EQ(p.text_at(13, 28, 30), " <5> File Name [ STAMPS     ] ");
    EXPECT_TRUE(other.could_lock("VELM.LCK"));
    EXPECT_FALSE(other.could_lock("STAMPS.LCK"));
}

TEST(CatalogueLock, ASwitchToACatalogueOpenElsewhereKeepsTheOneHeld) {
    ProgramRun p;
    p.dir.write("VELM.BMS", velm_settings);
    OtherWindow other(p);
    auto stamps_elsewhere = other.fs->try_lock("STAMPS.LCK");
    p.run("");
    EXPECT_FALSE(p.run_from(Place::main_menu, "5STAMPS{ENTER}"));
    EXPECT_EQ(p.text_at(8, 1, 45), "THE CATALOG STAMPS IS OPEN IN ANOTHER WINDOW.");
    EXPECT_EQ(stored_name(p), "STAMPS.DAT    ");  // what the name screen stored

    ProgramRun q;
    q.dir.write("VELM.BMS", velm_settings);
    OtherWindow second(q);
    auto held = second.fs->try_lock("STAMPS.LCK");
    q.run("");
    q.run_from(Place::main_menu, "5STAMPS{ENTER}X");
    // After the key: the menu, still on VELM, and the settings naming it again.
    EXPECT_EQ(q.text_at(13, 28, 30), " <5> File Name [ VELM       ] ");
    EXPECT_EQ(stored_name(q), "VELM.DAT      ");
    EXPECT_FALSE(q.dir.exists("STAMPS.DAT"));
    EXPECT_FALSE(second.could_lock("VELM.LCK"));
    EXPECT_TRUE(q.app->in_use_elsewhere.empty());
}

TEST(CatalogueLock, ANameAnotherWindowStoredDoesNotMoveThisWindow) {
    ProgramRun p;
    p.dir.write("VELM.BMS", velm_settings);
    OtherWindow other(p);
    p.run("");
    // Another window switched the shared settings to its own catalogue.
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "STAMPS.DAT") + testing::index_record(0));
    p.run_from(Place::main_menu, "6X");
    EXPECT_EQ(p.text_at(13, 28, 30), " <5> File Name [ VELM       ] ");
    EXPECT_FALSE(p.dir.exists("STAMPS.DAT"));
    EXPECT_TRUE(other.could_lock("STAMPS.LCK"));
    // The utilities, started from here, get this window's catalogue.
    p.dir.write("UTILITY", "#!/bin/sh\n");
    ::chmod((p.dir.path() / "UTILITY").c_str(), 0755);
    EXPECT_TRUE(p.run_from(Place::main_menu, "4"));
    EXPECT_EQ(stored_name(p), "VELM.DAT      ");
}

}  // namespace
}  // namespace velm
