// A restore of a backup that the utilities did not finish (killed after its
// journal, or before it) is finished, or cleared away, by the catalogue
// program's reload under the lock, before it opens a file of the catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "errors/failure.hpp"
#include "search/search_fixture.hpp"
#include "support/program_run.hpp"

namespace velm {
namespace {

using app::Place;
using platform::FileOp;
using testing::keyed;
using testing::ProgramRun;

const std::string whole_journal = "REMOVE\r\nEND\r\n";

// Every file of the folder but the lock file.
std::map<std::string, std::string> catalogue_files(const ProgramRun& p) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(p.dir.path()))
        if (e.is_regular_file() && e.path().filename() != "VELM.LCK")
            files[e.path().filename().string()] = p.dir.read(e.path().filename().string());
    return files;
}

// The backup's files, copied beside the catalogue as a restore copies them:
// a catalogue of two entries at the ADVANCED level, its settings in other
// colours; then the catalogue as it stands now, one entry at COLLECTOR.
void restore_copies_beside(ProgramRun& p) {
    testing::write_catalogue(p, {keyed("RESTORED ONE"), keyed("RESTORED TWO")}, 3);
    p.dir.write("VELM.BMS", testing::settings_record(15, 1, "VELM.DAT") + testing::index_record(0));
    const std::map<std::string, std::string> copies = {
        {"VELM.DAT", "VELM.R01"}, {"VELM.DA2", "VELM.R02"}, {"VELM.PTO", "VELM.R04"}, {"VELM.BMS", "VELM.R08"}};
    for (const auto& [file, copy] : copies) std::filesystem::rename(p.dir.path() / file, p.dir.path() / copy);
    testing::write_catalogue(p, {keyed("CURRENT ONE")}, 1);
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(0));
    p.dir.write("VELM.DA3", "a file the backup does not hold");
}

void expect_restore_gone(const ProgramRun& p) {
    for (const char* f : {"VELM.R01", "VELM.R02", "VELM.R04", "VELM.R08", "VELM.RST"}) EXPECT_FALSE(p.dir.exists(f)) << f;
}

TEST(CutShortRestore, TheReloadFinishesARestoreWhoseJournalIsWhole) {
    ProgramRun p;
    restore_copies_beside(p);
    p.dir.write("VELM.RST", "REMOVE 3\r\nEND\r\n");
    p.run("22{ENTER}");  // edit entry 2
    EXPECT_EQ(p.text_at(4, 7, 12), "RESTORED TWO");
    EXPECT_EQ(p.app->catalogue.level_name, "ADVANCED");
    EXPECT_EQ(p.app->colours.foreground, 15) << "the restored settings are the ones in use";
    expect_restore_gone(p);
    EXPECT_FALSE(p.dir.exists("VELM.DA3")) << "the journal names it for removal";
}

TEST(CutShortRestore, ARestoreCutShortBeforeItsJournalLeavesTheCatalogueAsItWas) {
    for (const std::string& journal : {std::string(), std::string("REMOVE 3\r\n"), std::string("REM")}) {
        ProgramRun p;
        restore_copies_beside(p);
        if (!journal.empty()) p.dir.write("VELM.RST", journal);
        std::map<std::string, std::string> then = catalogue_files(p);
        for (const char* f : {"VELM.R01", "VELM.R02", "VELM.R04", "VELM.R08", "VELM.RST"}) then.erase(f);
        p.run("21{ENTER}");
        EXPECT_EQ(p.text_at(4, 7, 11), "CURRENT ONE") << journal;
        expect_restore_gone(p);
        EXPECT_EQ(catalogue_files(p), then) << journal;
    }
}

TEST(CutShortRestore, AFailureWhileFinishingIsShownAndTheNextStartFinishesIt) {
    // Four copies to rename, then the file to remove and the journal.
    for (const auto& [op, steps] : {std::pair{FileOp::rename, 4}, std::pair{FileOp::remove, 2}}) {
        for (int k = 1; k <= steps; ++k) {
            ProgramRun p;
            restore_copies_beside(p);
            p.dir.write("VELM.RST", "REMOVE 3\r\nEND\r\n");
            p.fs.fail_nth(op, k, error::permission_denied);
            p.run("");
            EXPECT_NE(p.screen().find("Push any key to start over"), std::string::npos) << k;
            p.fs.clear_faults();
            p.start_afresh();
            p.run("22{ENTER}");
            EXPECT_EQ(p.text_at(4, 7, 12), "RESTORED TWO") << k;
            expect_restore_gone(p);
        }
    }
}

}  // namespace
}  // namespace velm
