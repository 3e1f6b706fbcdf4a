// Backups and restores: byte-for-byte copies, a restore undone by the backup
// it made first, only the program's own whole backups of the catalogue in
// use restored, and failures or kills at any point leaving the files as they
// were or as the backup holds them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "errors/failure.hpp"
#include "spreadsheet_fixture.hpp"
#include "support/failure_number.hpp"
#include "utility/jobs/backups.hpp"
#include "utility/jobs/rebuild.hpp"
#include "utility_fixture.hpp"

namespace velm {
namespace {

using testing::ProgramRun;
using testing::TempDir;

// The catalogue's files as they stand: every file of the folder but the lock
// file.
std::map<std::string, std::string> catalogue_files(const TempDir& dir) {
    auto files = testing::folder_files(dir);
    files.erase("VELM.LCK");
    return files;
}

utility::BackupOptions at(std::string stamp) {
    utility::BackupOptions o;
    o.stamp = [stamp] { return stamp; };
    return o;
}

// An INSURANCE catalogue with its indexes and the index switch on.
void catalogue(ProgramRun& p) {
    testing::write_full_catalogue(p.dir, testing::sample_entries(), 5, true);
    ASSERT_TRUE(utility::rebuild_indexes(p.fs).ok());
}

std::map<std::string, std::string> backup_files(const TempDir& dir, const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "BACKUP" / folder))
        files[e.path().filename().string()] = dir.read("BACKUP/" + folder + "/" + e.path().filename().string());
    return files;
}

TEST(Backups, ABackupHoldsEveryFileOfTheCatalogueByteForByte) {
    ProgramRun p;
    catalogue(p);
    const utility::BackupResult b = utility::make_backup(p.fs, at("20260102-030405"));
    ASSERT_TRUE(b.made);
    EXPECT_EQ(b.folder, "VELM-20260102-030405");
    EXPECT_EQ(b.files, 8);
    auto copies = backup_files(p.dir, b.folder);
    EXPECT_EQ(copies["BACKUP.LST"].substr(0, 14), "VELM.DAT 944\r\n");
    copies.erase("BACKUP.LST");
    EXPECT_EQ(copies, catalogue_files(p.dir));

    // Within the same second, the next backup gets a folder of its own.
    EXPECT_EQ(utility::make_backup(p.fs, at("20260102-030405")).folder, "VELM-20260102-030405-2");
    const auto list = utility::list_backups(p.fs, utility::read_catalogue_facts(p.fs));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].folder, "VELM-20260102-030405-2");
    EXPECT_EQ(list[1].when, "2026-01-02 03:04:05");
    EXPECT_EQ(list[1].files, 8);
}

TEST(Backups, ARestoreGivesTheBackupBackAndItsOwnBackupUndoesIt) {
    ProgramRun p;
    catalogue(p);
    const auto then = catalogue_files(p.dir);
    ASSERT_TRUE(utility::make_backup(p.fs, at("20260102-030405")).made);

    // Changes since: an entry more, the indexes gone, a file the backup lacks.
    testing::write_full_catalogue(p.dir, {testing::sample_entries()[3]}, 1, false);
    for (const char* f : testing::index_files) std::filesystem::remove(p.dir.path() / f);
    p.dir.write("VELM.DA2", "changed");
    const auto now = catalogue_files(p.dir);

    const utility::RestoreResult r = utility::restore_backup(p.fs, "VELM-20260102-030405", at("20260103-000000"));
    ASSERT_TRUE(r.restored);
    EXPECT_EQ(r.copied, 8);
    EXPECT_EQ(catalogue_files(p.dir), then);
    const utility::RestoreResult undo = utility::restore_backup(p.fs, r.undo.folder, at("20260103-000001"));
    ASSERT_TRUE(undo.restored);
    EXPECT_EQ(undo.removed, 3) << "the indexes were not there";
    EXPECT_EQ(catalogue_files(p.dir), now);
    for (const std::string& f : {std::string("VELM.R01"), std::string("VELM.RST")}) EXPECT_FALSE(p.dir.exists(f)) << f;
}

TEST(Backups, OnlyWholeBackupsOfTheCatalogueInUseAreRestored) {
    ProgramRun p;
    catalogue(p);
    ASSERT_TRUE(utility::make_backup(p.fs, at("20260102-030405")).made);
    // Folders the program did not make, or not whole, or of another catalogue.
    const std::filesystem::path backup = p.dir.path() / "BACKUP";
    std::filesystem::copy(backup / "VELM-20260102-030405", backup / "VELM-OLD");
    std::filesystem::copy(backup / "VELM-20260102-030405", backup / "VELM-20260101-000000");
    std::filesystem::remove(backup / "VELM-20260101-000000" / "BACKUP.LST");
    std::filesystem::copy(backup / "VELM-20260102-030405", backup / "COINS-20260102-030405");
    std::filesystem::create_directory(backup / "VELM-20260104-000000");
    const auto list = utility::list_backups(p.fs, utility::read_catalogue_facts(p.fs));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].folder, "VELM-20260102-030405");

    const auto before = catalogue_files(p.dir);
    for (const char* folder : {"VELM-OLD", "VELM-20260101-000000", "COINS-20260102-030405", "..\\BACKUP\\VELM-20260102-030405",
                               "VELM-20260102-030405\\..", ""}) {
        EXPECT_FALSE(utility::restore_backup(p.fs, folder).restored) << folder;
        EXPECT_EQ(catalogue_files(p.dir), before) << folder;
    }
}

TEST(Backups, AFailingBackupLeavesNothingBehind) {
    for (const platform::FileOp op : {platform::FileOp::write, platform::FileOp::sync, platform::FileOp::rename}) {
        ProgramRun p;
        catalogue(p);
        p.fs.fail_nth(op, op == platform::FileOp::rename ? 1 : 3, error::disk_full);
        EXPECT_EQ(testing::failure_number([&] { utility::make_backup(p.fs, at("20260102-030405")); }), error::disk_full);
        p.fs.clear_faults();
        EXPECT_TRUE(std::filesystem::is_empty(p.dir.path() / "BACKUP"));
    }
}

TEST(Backups, AFailureAtAnyStepOfARestoreLeavesTheFilesWholeOneWayOrTheOther) {
    // Every write, then every rename, of a restore fails in turn. Before the
    // renames the files stay as they are; a failure among them leaves the
    // rest to the next start, which finishes them.
    for (const platform::FileOp op : {platform::FileOp::write, platform::FileOp::rename}) {
        for (int k = 1;; ++k) {
            ProgramRun p;
            catalogue(p);
            const auto then = catalogue_files(p.dir);
            ASSERT_TRUE(utility::make_backup(p.fs, at("20260102-030405")).made);
            testing::write_full_catalogue(p.dir, {testing::sample_entries()[0]}, 3, true);
            const auto now = catalogue_files(p.dir);
            p.fs.fail_nth(op, k, error::disk_full);
            const int failed = testing::failure_number([&] { utility::restore_backup(p.fs, "VELM-20260102-030405", at("20260103-000000")); });
            p.fs.clear_faults();
            const utility::CutShortRestore finish = utility::finish_cut_short_restore(p.fs, utility::read_catalogue_facts(p.fs));
            const auto after = catalogue_files(p.dir);
            EXPECT_TRUE(after == then || after == now) << "fault " << k << " " << [&] {
                std::string d;
                for (auto& [n, b] : after) if (now.count(n) == 0 || now.at(n) != b) d += n + " ";
                return d;
            }();
            if (!failed) {
                EXPECT_EQ(after, then);
                break;
            }
            EXPECT_EQ(finish == utility::CutShortRestore::finished, after == then) << "fault " << k;
            ASSERT_LT(k, 200);
        }
    }
}

TEST(Backups, AKillDuringARestoreLeavesTheOldFilesOrTheBackupsOnceTheNextStartFinishesIt) {
    // A real kill -9 of a process restoring, as soon as the files show it
    // has got so far: the backup of the files as they are begun, the first
    // and the last copy begun, the note written, a file renamed.
    struct Moment {
        const char* appears;  // a file that is there by then ("": at once)
        const char* gone;     // and one that has gone again
    };
    for (const Moment m : {Moment{"", ""}, {"BACKUP/VELM-20260103-000000", ""}, {"VELM.R01", ""}, {"VELM.R08", ""},
                           {"VELM.RST", ""}, {"VELM.RST", "VELM.R05"}}) {
        TempDir dir;
        auto fs = platform::make_host_file_system(dir.str());
        testing::write_full_catalogue(dir, std::vector<testing::FullEntry>(300, testing::sample_entries()[0]), 5, true);
        ASSERT_TRUE(utility::rebuild_indexes(*fs).ok());
        const auto then = catalogue_files(dir);
        ASSERT_TRUE(utility::make_backup(*fs, at("20260102-030405")).made);
        testing::write_full_catalogue(dir, testing::sample_entries(), 3);
        const auto now = catalogue_files(dir);
        const pid_t child = ::fork();
        if (child == 0) {
            utility::restore_backup(*fs, "VELM-20260102-030405", at("20260103-000000"));
            ::_exit(0);
        }
        const auto there = [&](std::string_view name) { return std::filesystem::exists(dir.path() / name); };
        for (int wait = 0; *m.appears && !there(m.appears) && wait < 100000; ++wait) ::usleep(10);
        for (int wait = 0; *m.gone && there(m.gone) && wait < 100000; ++wait) ::usleep(10);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        utility::finish_cut_short_restore(*fs, utility::read_catalogue_facts(*fs));
        const auto after = catalogue_files(dir);
        EXPECT_TRUE(after == then || after == now) << "killed once " << m.appears << " " << m.gone;
    }
}

TEST(Backups, AFlagRunAfterARestoreItFinishesWorksOnTheRestoredFiles) {
    // The copies of a backup of four entries beside a catalogue of one, the
    // journal whole: the run finishes the renames, then rebuilds the indexes
    // from the restored main file, all of it.
    ProgramRun p;
    testing::write_full_catalogue(p.dir, testing::sample_entries(), 5, true);
    for (const auto& [file, copy] : {std::pair{"VELM.DAT", "VELM.R01"}, {"VELM.DA2", "VELM.R02"}, {"VELM.DA3", "VELM.R03"},
                                     {"VELM.PTO", "VELM.R04"}, {"VELM.BMS", "VELM.R08"}})
        std::filesystem::rename(p.dir.path() / file, p.dir.path() / copy);
    testing::write_full_catalogue(p.dir, {testing::sample_entries()[1]}, 1, true);
    p.dir.write("VELM.RST", "REMOVE\r\nEND\r\n");
    const testing::ScriptRun r = testing::run_flags(p.fs, {"--rebuild"});
    EXPECT_EQ(r.status, utility::exit_status::ok) << r.err;
    EXPECT_NE(r.err.find("cut short is finished now"), std::string::npos) << r.err;
    EXPECT_EQ(testing::index_entries(p.dir, "VELMXX01.NDX").size(), 4u);
    EXPECT_FALSE(p.dir.exists("VELM.RST"));
}

}  // namespace
}  // namespace velm
