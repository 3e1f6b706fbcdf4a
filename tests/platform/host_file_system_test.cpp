/*
 * Checks the file system that maps DOS names onto a real host folder, and the wrapper that injects
 * faults into it. Each test makes its own temporary folder, acts through the file system and then
 * looks at the folder directly, so both views must agree. Failures arrive as Failure exceptions,
 * whose BASIC-style number failure_number hands back for comparison. The lock tests depend on
 * object lifetime, since a lock is held as long as its object lives.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "errors/failure.hpp"
#include "platform/faulty_file_system.hpp"
#include "platform/file_system.hpp"
#include "support/failure_number.hpp"
#include "support/temp_dir.hpp"

namespace velm::platform {
namespace {

using velm::testing::TempDir;

// The length runs to the terminating zero, so the text must not hold a zero byte itself. The span
// points into the caller's string and owns nothing.
std::span<const std::byte> bytes(const char* s) { return {reinterpret_cast<const std::byte*>(s), std::strlen(s)}; }

using velm::testing::failure_number;

// A scratch file lies in $TMPDIR under no name: written and read back, it
// leaves nothing behind there or in the catalogue's folder.
TEST(HostFileSystem, AScratchFileHasNoNameAndLeavesNothing) {
    // Two folders, so that a scratch file made in the wrong one would show.
    TempDir dir, tmp;
    const char* old_tmpdir = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer getenv returned. The old value is put back
    // below, as the environment is shared by all tests in this process.
    const std::string kept = old_tmpdir ? old_tmpdir : "";
    ::setenv("TMPDIR", tmp.str().c_str(), 1);
    {
        auto fs = make_host_file_system(dir.str());
        auto scratch = fs->open_scratch();
        scratch->write_at(4, bytes("runs"));
        std::byte back[8]{};
        // The write began at byte 4, so the file is 8 bytes long and the first four are a gap.
        EXPECT_EQ(scratch->read_at(0, back), 8u);
        EXPECT_EQ(std::memcmp(back + 4, "runs", 4), 0);
        // Looked at while the scratch file is still open: it has no name even during use.
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    }
    if (old_tmpdir) ::setenv("TMPDIR", kept.c_str(), 1);
    else ::unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(HostFileSystem, NewFilesAreCreatedInUpperCase) {
    TempDir dir;
    auto fs = make_host_file_system(dir.str());
    // The file object is a temporary and is closed at the end of this statement, before the folder
    // is looked at.
    fs->open("stamps.dat  ", OpenMode::update)->write_at(0, bytes("abc"));
    EXPECT_TRUE(dir.exists("STAMPS.DAT"));
    EXPECT_FALSE(dir.exists("stamps.dat"));
    EXPECT_TRUE(fs->exists("Stamps.Dat"));
}

TEST(HostFileSystem, NamesMatchExistingFilesWithoutRegardToCase) {
    TempDir dir;
    dir.write("coins.dat", "xyz");
    auto fs = make_host_file_system(dir.str());
    auto f = fs->open("COINS.DAT", OpenMode::update);
    std::byte buf[8];
    EXPECT_EQ(f->read_at(0, buf), 3u);
    // The existing lower-case file was opened; no second file appeared beside it. This needs a
    // host folder that tells case apart.
    EXPECT_FALSE(dir.exists("COINS.DAT"));
}

TEST(HostFileSystem, UpperCaseFileWinsWhenBothSpellingsExist) {
    TempDir dir;
    dir.write("x.dat", "lower");
    dir.write("X.DAT", "UPPER");
    auto fs = make_host_file_system(dir.str());
    // The name asked for matches the lower-case file exactly, yet the upper-case one is taken.
    EXPECT_EQ(fs->host_path("x.dat"), dir.str() + "/X.DAT");
}

TEST(HostFileSystem, DriveLetterIsAFolderOfTheWorkingDirectory) {
    TempDir dir;
    // The folder is a small b and the name below says B:, so drive folders are matched without
    // regard to case too.
    std::filesystem::create_directory(dir.path() / "b");
    auto fs = make_host_file_system(dir.str());
    fs->open("B:VELM.DAT", OpenMode::update)->write_at(0, bytes("1"));
    EXPECT_TRUE(dir.exists("b/VELM.DAT"));
    // Update mode makes a missing file but not a missing folder, be it a drive's or a named one.
    EXPECT_EQ(failure_number([&] { fs->open("C:VELM.DAT", OpenMode::update); }), 76);
    EXPECT_EQ(failure_number([&] { fs->open("NOFOLDER\\VELM.DAT", OpenMode::update); }), 76);
}

TEST(HostFileSystem, MissingFileForExistingModeIs53) {
    TempDir dir;
    auto fs = make_host_file_system(dir.str());
    EXPECT_EQ(failure_number([&] { fs->open("NONE.NDX", OpenMode::existing); }), 53);
    EXPECT_FALSE(dir.exists("NONE.NDX"));
}

TEST(HostFileSystem, ReadsStopAtTheEndAndOutputEmptiesTheFile) {
    TempDir dir;
    auto fs = make_host_file_system(dir.str());
    auto f = fs->open("R.DOC", OpenMode::update);
    f->write_at(0, bytes("hello"));
    std::byte buf[16];
    // From byte 3 of 5 only two bytes are left. A read starting past the end gives 0 and is no
    // failure.
    EXPECT_EQ(f->read_at(3, buf), 2u);
    EXPECT_EQ(f->read_at(10, buf), 0u);
    EXPECT_EQ(f->size(), 5u);
    f.reset();
    EXPECT_EQ(fs->open("R.DOC", OpenMode::output)->size(), 0u);
}

TEST(HostFileSystem, ADirectoryIsNotAFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "SUB");
    auto fs = make_host_file_system(dir.str());
    EXPECT_EQ(failure_number([&] { fs->open("SUB", OpenMode::update); }), 75);
}

TEST(HostFileSystem, ALockIsHeldByOneHolderAtATime) {
    TempDir dir;
    auto fs = make_host_file_system(dir.str());
    auto first = fs->try_lock("VELM.LCK");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dir.read("VELM.LCK"), "");
    // Refused even within the same process. A plain fcntl record lock belongs to the process and
    // would be granted here, so the lock must stand between separate holders.
    EXPECT_EQ(fs->try_lock("velm.lck  "), nullptr);  // the same file by another spelling
    EXPECT_NE(fs->try_lock("OTHER.LCK"), nullptr);    // another catalogue's lock is free
    // Destroying the object releases the lock but leaves the file, so the file's presence says
    // nothing about whether the catalogue is in use.
    first.reset();
    EXPECT_NE(fs->try_lock("VELM.LCK"), nullptr);     // the file stays; only the lock counts
}

TEST(HostFileSystem, ALockDiesWithItsProcess) {
    TempDir dir;
    auto fs = make_host_file_system(dir.str());
    // The child reports through this pipe once it has tried the lock. Without it the parent could
    // try first and take the lock itself.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child makes its own file system and lock, so it inherits no lock from the parent.
        auto held = make_host_file_system(dir.str())->try_lock("VELM.LCK");
        const char c = held ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        // The child must not return into the test framework; it waits here until it is killed.
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(fs->try_lock("VELM.LCK"), nullptr);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL runs no destructors, so it is the system that frees the lock. waitpid has returned
    // by now, so the child has ended and the result does not depend on timing.
    EXPECT_NE(fs->try_lock("VELM.LCK"), nullptr);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(HostFileSystem, AFileKeepsItsIdentityUntilItIsWrittenOrReplaced) {
    TempDir dir;
    auto fs = make_host_file_system(dir.str());
    EXPECT_EQ(fs->identify("VELM.NDX"), std::nullopt);
    dir.write("VELM.NDX", "abc");
    std::filesystem::create_directory(dir.path() / "FOLDER");
    // A folder has no identity, just like a missing file.
    EXPECT_EQ(fs->identify("FOLDER"), std::nullopt);
    const std::optional<FileIdentity> first = fs->identify("velm.ndx");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 3u);
    fs->open("VELM.NDX", OpenMode::read_only);
    EXPECT_EQ(fs->identify("VELM.NDX"), first) << "reading changes nothing";
    fs->open("VELM.NDX", OpenMode::update)->write_at(3, bytes("d"));
    const std::optional<FileIdentity> grown = fs->identify("VELM.NDX");
    // The write at byte 3 took the size from 3 to 4, so the identity differs whatever the clock's
    // resolution.
    EXPECT_NE(grown, first);
    dir.write("VELM.TMP", "abcd");
    fs->rename("VELM.TMP", "VELM.NDX");
    const std::optional<FileIdentity> replaced = fs->identify("VELM.NDX");
    ASSERT_TRUE(replaced);
    // Both files existed side by side before the rename, so their inodes cannot be equal. The
    // size, 4 in both, would not tell them apart.
    EXPECT_NE(replaced->inode, grown->inode) << "the same size, another file";
}

TEST(HostFileSystem, RenameReplacesAndRemoveForgetsMissingFiles) {
    TempDir dir;
    dir.write("NEW.TMP", "new");
    dir.write("OLD.NDX", "old");
    auto fs = make_host_file_system(dir.str());
    fs->rename("new.tmp", "old.ndx");
    EXPECT_EQ(dir.read("OLD.NDX"), "new");
    EXPECT_FALSE(dir.exists("NEW.TMP"));
    // Renaming needs its source, while removing a missing file below counts as done.
    EXPECT_EQ(failure_number([&] { fs->rename("NEW.TMP", "OLD.NDX"); }), 53);
    fs->remove("OLD.NDX");
    EXPECT_FALSE(dir.exists("OLD.NDX"));
    EXPECT_NO_THROW(fs->remove("OLD.NDX"));
}

TEST(ErrnoTable, MapsTheNamedConditions) {
    // Several conditions share one number: a full disk and an exhausted quota are both 61, so a
    // caller cannot tell them apart.
    const std::pair<int, int> cases[] = {
        {ENOENT, 53}, {ENOSPC, 61}, {EDQUOT, 61}, {EACCES, 70}, {EROFS, 70}, {ENOTDIR, 76},
        {ENAMETOOLONG, 64}, {EIO, 72}, {ENXIO, 71}, {EMFILE, 25}, {ENFILE, 25}, {EISDIR, 75},
        {ENOTEMPTY, 75}, {ESPIPE, 54}, {EPROTO, 57},
    };
    for (auto [err, number] : cases) EXPECT_EQ(error_number_for_errno(err), number) << std::strerror(err);
}

TEST(HostFileSystem, FoldersAreMadeListedAndRemovedByDosName) {
    TempDir dir;
    auto fs = make_host_file_system(dir.str());
    EXPECT_TRUE(fs->make_folder("backup"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "BACKUP"));
    EXPECT_FALSE(fs->make_folder("Backup")) << "there already";
    EXPECT_TRUE(fs->make_folder("BACKUP\\VELM-1"));
    EXPECT_EQ(failure_number([&] { fs->make_folder("NONE\\X"); }), 76);
    dir.write("BACKUP/b.dat", "1");
    dir.write("BACKUP/CAF\xC3\x89.DAT", "2");  // a host name with a code page 437 form
    dir.write("BACKUP/\xE2\x82\xAC.DAT", "3");  // and one without
    // An existing folder only gives false, but a file in the way is an error.
    EXPECT_EQ(failure_number([&] { fs->make_folder("BACKUP\\B.DAT"); }), 58);
    const std::vector<FolderEntry> listed = fs->list_folder("backup");
    // The folder holds four entries; the one with the euro sign has no code page 437 form and is
    // left out.
    ASSERT_EQ(listed.size(), 3u);
    // Names come in byte order, so C and V stand before the small b.
    EXPECT_EQ(listed[0].name, "CAF\x90.DAT");
    EXPECT_EQ(listed[1].name, "VELM-1");
    EXPECT_TRUE(listed[1].folder);
    EXPECT_EQ(listed[2].name, "b.dat");
    EXPECT_FALSE(listed[2].folder);
    EXPECT_TRUE(fs->list_folder("NOTHERE").empty());
    EXPECT_EQ(failure_number([&] { fs->remove_folder("BACKUP"); }), 75) << "not empty";
    fs->remove_folder("BACKUP\\VELM-1");
    fs->remove_folder("BACKUP\\VELM-1");  // gone already: no error
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "BACKUP" / "VELM-1"));
}

TEST(HostFileSystem, HostPathsAreTakenAsTheUserGaveThem) {
    TempDir dir;
    auto fs = make_host_file_system(dir.str());
    // Relative paths start from the file system's own folder; absolute ones, as below, are used as
    // they are.
    fs->open_path("my list.csv", OpenMode::output)->write_at(0, bytes("a"));
    EXPECT_EQ(dir.read("my list.csv"), "a") << "no change of case, the blank kept";
    EXPECT_FALSE(dir.exists("MY LIST.CSV"));
    fs->open_path((dir.path() / "abs.csv").string(), OpenMode::output)->write_at(0, bytes("b"));
    EXPECT_EQ(dir.read("abs.csv"), "b");
    EXPECT_EQ(failure_number([&] { fs->open_path("missing.csv", OpenMode::read_only); }), 53);
    EXPECT_EQ(failure_number([&] { fs->open_path("", OpenMode::read_only); }), 64);
    auto read_only = fs->open_path("my list.csv", OpenMode::read_only);
    // Only the refusal is checked, not which number it carries.
    EXPECT_NE(failure_number([&] { read_only->write_at(0, bytes("x")); }), 0);
    EXPECT_EQ(dir.read("my list.csv"), "a");
}

TEST(FaultyFileSystem, FailsTheNthOperationOfAKindOnAFile) {
    TempDir dir;
    FaultyFileSystem fs(make_host_file_system(dir.str()));
    auto a = fs.open("A.DAT", OpenMode::update);
    auto b = fs.open("B.DAT", OpenMode::update);
    // The fault counts only writes to B.DAT, matched without regard to case. The second write to
    // A.DAT therefore passes, and the second to B.DAT fails.
    fs.fail_nth(FileOp::write, 2, 61, "b.dat");
    a->write_at(0, bytes("1"));
    b->write_at(0, bytes("1"));
    a->write_at(1, bytes("2"));
    EXPECT_EQ(failure_number([&] { b->write_at(1, bytes("2")); }), 61);
    b->write_at(1, bytes("3"));  // the fault is spent
    // The failed write left nothing behind: byte 1 was free for the 3.
    EXPECT_EQ(dir.read("B.DAT"), "13");
    // Two writes to A.DAT and three to B.DAT, the failed one included.
    EXPECT_EQ(fs.count(FileOp::write), 5);
}

TEST(FaultyFileSystem, FailsEveryOperationUntilCleared) {
    TempDir dir;
    FaultyFileSystem fs(make_host_file_system(dir.str()));
    // Without a file name the fault applies to whichever file is opened.
    fs.fail_always(FileOp::open, 70);
    EXPECT_EQ(failure_number([&] { fs.open("A.DAT", OpenMode::update); }), 70);
    EXPECT_EQ(failure_number([&] { fs.open("A.DAT", OpenMode::update); }), 70);
    fs.clear_faults();
    EXPECT_NO_THROW(fs.open("A.DAT", OpenMode::update));
}

}  // namespace
}  // namespace velm::platform
