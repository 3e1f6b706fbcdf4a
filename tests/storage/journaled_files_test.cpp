#include "storage/journaled_files.hpp"

#include <gtest/gtest.h>

#include <random>
#include <span>

#include "errors/failure.hpp"
#include "platform/crash_file_system.hpp"
#include "platform/faulty_file_system.hpp"
#include "support/failure_number.hpp"
#include "support/temp_dir.hpp"

namespace velm::storage {
namespace {

using platform::FileOp;

std::span<const std::byte> bytes_of(const std::string& s) { return std::as_bytes(std::span(s.data(), s.size())); }

// A change of two files: A is written over in three places (two sectors),
// grown, and cut back a little; B grows from nothing.
void change_two_files(JournaledFiles& files) {
    auto a = files.open("A.DAT", platform::OpenMode::update);
    auto b = files.open("B.DAT", platform::OpenMode::update);
    Change change(files, "A.JNL");
    a->write_at(10, bytes_of("first"));
    a->write_at(700, bytes_of("second"));
    a->write_at(1500, bytes_of(std::string(600, 'g')));
    a->truncate(2000);
    b->write_at(0, bytes_of(std::string(1000, 'b')));
    change.commit();
}

std::string expected_a_after(const std::string& before) {
    std::string a = before;
    a.replace(10, 5, "first");
    a.replace(700, 6, "second");
    a.resize(2100, '\0');
    a.replace(1500, 600, std::string(600, 'g'));
    a.resize(2000);
    return a;
}

struct Folder {
    testing::TempDir dir;
    std::string a_before = std::string(1200, 'a');
    Folder() { dir.write("A.DAT", a_before); }
};

TEST(JournaledFiles, AChangeReadsBackAsItGoesAndReachesTheFilesAtItsCommit) {
    Folder f;
    auto host = platform::make_host_file_system(f.dir.str());
    JournaledFiles files(*host);
    auto a = files.open("A.DAT", platform::OpenMode::update);
    {
        Change change(files, "A.JNL");
        a->write_at(1190, bytes_of("0123456789XYZ"));  // across the end and a sector
        a->truncate(1195);
        a->write_at(1300, bytes_of("far"));
        std::string back(1303, '?');
        ASSERT_EQ(a->read_at(0, std::as_writable_bytes(std::span(back))), 1303u);
        EXPECT_EQ(back.substr(1188, 10), std::string("aa01234") + std::string(3, '\0'));  // the cut took the rest
        EXPECT_EQ(back.substr(1300), "far");
        EXPECT_EQ(f.dir.read("A.DAT"), f.a_before);
        change.commit();
    }
    const std::string a_after = f.dir.read("A.DAT");
    EXPECT_EQ(a_after.size(), 1303u);
    EXPECT_EQ(a_after.substr(1190, 5), "01234");
    EXPECT_EQ(a_after.substr(1195, 105), std::string(105, '\0'));
    // The journal is void and stays for the next change until the close.
    EXPECT_EQ(f.dir.read("A.JNL").substr(0, 512), std::string(512, '\0'));
    files.settle();
    EXPECT_FALSE(f.dir.exists("A.JNL"));
}

TEST(JournaledFiles, APartTakenBackLeavesTheRestOfTheChange) {
    Folder f;
    auto host = platform::make_host_file_system(f.dir.str());
    JournaledFiles files(*host);
    auto a = files.open("A.DAT", platform::OpenMode::update);
    Change change(files, "A.JNL");
    a->write_at(0, bytes_of("OUTER"));
    {
        Change part(files, "ignored");
        a->write_at(2, bytes_of("inner"));
        a->write_at(5000, bytes_of("grown"));
    }  // taken back
    EXPECT_EQ(a->size(), 1200u);
    change.commit();
    EXPECT_EQ(f.dir.read("A.DAT"), "OUTER" + f.a_before.substr(5));
}

TEST(JournaledFiles, AKillAtAnyWriteOfACommitLeavesAllOfTheChangeOrNoneAtTheNextOpen) {
    // Counted: the writes of the change's commit.
    int writes = 0;
    {
        Folder f;
        platform::FaultyFileSystem counted(platform::make_host_file_system(f.dir.str()));
        JournaledFiles files(counted);
        change_two_files(files);
        writes = counted.count(FileOp::write);
    }
    ASSERT_GE(writes, 4);  // the journal, A's sectors (one run), B's, the journal made void
    for (int k = 0; k <= writes; ++k) {
        SCOPED_TRACE("killed after " + std::to_string(k) + " writes");
        Folder f;
        {
            platform::FaultyFileSystem faulty(platform::make_host_file_system(f.dir.str()));
            JournaledFiles files(faulty);
            faulty.stop_after_writes(k, error::device_fault);
            try {
                change_two_files(files);
            } catch (const Failure&) {
            }
        }  // the process goes: what it wrote stays as it is
        auto host = platform::make_host_file_system(f.dir.str());
        const JournalFound found = settle_journal(*host, "A.JNL");
        const bool whole = f.dir.read("B.DAT").size() == 1000;
        if (whole) {
            EXPECT_EQ(f.dir.read("A.DAT"), expected_a_after(f.a_before));
            EXPECT_EQ(f.dir.read("B.DAT"), std::string(1000, 'b'));
        } else {
            EXPECT_EQ(f.dir.read("A.DAT"), f.a_before);
            EXPECT_EQ(f.dir.read("B.DAT"), "");
        }
        EXPECT_EQ(whole, k >= writes - 1) << "every sector written, the journal's voiding aside";
        if (k > 0 && k < writes - 1) {
            EXPECT_EQ(found, JournalFound::rolled_back);
        }
        EXPECT_FALSE(f.dir.exists("A.JNL"));
    }
}

TEST(JournaledFiles, PowerCutsLeaveAllOfTheChangeOrNone) {
    // Every moment of the commit, with what was not synced dropped, kept,
    // or torn at sectors in random mixes.
    Folder f;
    platform::CrashFileSystem crash(f.dir.str());
    {
        JournaledFiles files(crash);
        change_two_files(files);
    }
    const std::string before_a = f.a_before, after_a = expected_a_after(f.a_before);
    std::mt19937_64 rng(7);
    for (std::size_t k = 0; k <= crash.moments(); ++k) {
        for (const platform::CutChoice c :
             {platform::CutChoice::drop_all, platform::CutChoice::keep_all, platform::CutChoice::mixed, platform::CutChoice::mixed}) {
            SCOPED_TRACE("cut after " + std::to_string(k) + " operations, choice " + std::to_string(static_cast<int>(c)));
            testing::TempDir cut;
            for (const auto& [path, bytes] : crash.crash_state(k, c, rng)) cut.write(path, bytes);
            auto host = platform::make_host_file_system(cut.str());
            settle_journal(*host, "A.JNL");
            const std::string a = cut.read("A.DAT"), b = cut.read("B.DAT");
            const bool old_state = a == before_a && b.empty();
            const bool new_state = a == after_a && b == std::string(1000, 'b');
            EXPECT_TRUE(old_state || new_state) << "A " << a.size() << " bytes, B " << b.size();
        }
    }
}

TEST(JournaledFiles, AJournalNotWholeIsDroppedAndOneNamingFilesElsewhereIsRefused) {
    Folder f;
    auto host = platform::make_host_file_system(f.dir.str());
    {
        platform::FaultyFileSystem faulty(platform::make_host_file_system(f.dir.str()));
        JournaledFiles files(faulty);
        faulty.stop_after_writes(2, error::device_fault);  // the journal and one sector of A
        EXPECT_EQ(testing::failure_number([&] { change_two_files(files); }), error::device_fault);
    }
    const std::string journal = f.dir.read("A.JNL");
    const std::string a_cut = f.dir.read("A.DAT");
    ASSERT_NE(a_cut, f.a_before);

    // Refused: a journal changes files beside it only. Here it lies in
    // another folder than the files it names.
    f.dir.write("SUB/A.JNL", journal);
    EXPECT_EQ(settle_journal(*host, "SUB\\A.JNL"), JournalFound::refused);
    EXPECT_EQ(f.dir.read("A.DAT"), a_cut);
    EXPECT_TRUE(f.dir.exists("SUB/A.JNL"));

    // A byte of its body changed: not whole, so dropped, the files left.
    std::string damaged = journal;
    damaged[600] = static_cast<char>(damaged[600] ^ 1);
    f.dir.write("A.JNL", damaged);
    EXPECT_EQ(settle_journal(*host, "A.JNL"), JournalFound::damaged);
    EXPECT_EQ(f.dir.read("A.DAT"), a_cut);
    EXPECT_FALSE(f.dir.exists("A.JNL"));

    // Whole, it puts A back.
    f.dir.write("A.JNL", journal);
    EXPECT_EQ(settle_journal(*host, "A.JNL"), JournalFound::rolled_back);
    EXPECT_EQ(f.dir.read("A.DAT"), f.a_before);
}

}  // namespace
}  // namespace velm::storage
