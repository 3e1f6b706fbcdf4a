#include "storage/journaled_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// Bytes that tell each place from its neighbours, so that a torn write shows.
std::string pattern(std::size_t n, char first) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + static_cast<char>(i % 23));
    return s;
}

// A change that appends far past A's end in one write, writes within what it
// appended, appends more in a part taken back and in one kept, cuts within
// the appended bytes and leaves a hole before a last write.
void append_in_parts(JournaledFiles& files) {
    auto a = files.open("A.DAT", platform::OpenMode::update);
    Change change(files, "A.JNL");
    a->write_at(1200, bytes_of(pattern(20000, 'A')));
    a->write_at(5000, bytes_of("rewritten"));
    {
        Change part(files, "ignored");
        a->write_at(21200, bytes_of(pattern(3000, 'a')));
        a->write_at(6000, bytes_of("inner"));
    }
    {
        Change part(files, "ignored");
        a->write_at(21100, bytes_of(pattern(700, 'a')));
        part.commit();
    }
    a->truncate(20000);
    a->write_at(30000, bytes_of("far"));
    change.commit();
}

struct Folder {
    testing::TempDir dir;
    std::string a_before = std::string(1200, 'a');
    Folder() { dir.write("A.DAT", a_before); }
};

using ChangeOf = void (*)(JournaledFiles&);

// The two forms a change's journal takes: these changes are small enough
// for the redo form unless it is barred.
struct Form {
    const char* name;
    JournalBounds bounds;
    bool redo;
};
const Form forms[] = {
    {"rollback form", {0, 0}, false},
    {"redo form", {}, true},
};

struct FileStates {
    std::string a, b;
    bool operator==(const FileStates&) const = default;
};

FileStates states_in(const testing::TempDir& dir) { return {dir.read("A.DAT"), dir.read("B.DAT")}; }

// The files before the change, and after it when nothing cuts it off.
std::pair<FileStates, FileStates> states_of(ChangeOf change) {
    Folder f;
    const FileStates before = states_in(f.dir);
    auto host = platform::make_host_file_system(f.dir.str());
    JournaledFiles files(*host);
    change(files);
    return {before, states_in(f.dir)};
}

const std::pair<const char*, ChangeOf> changes[] = {
    {"two files", change_two_files},
    {"appends in parts", append_in_parts},
};

TEST(JournaledFiles, AChangeReadsBackAsItGoesAndReachesTheFilesAtItsCommit) {
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        Folder f;
        auto host = platform::make_host_file_system(f.dir.str());
        JournaledFiles files(*host, form.bounds);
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
        // A rollback journal is void at once; a log holds the change until
        // its files are synced. Either stays for the next change until the
        // close, and neither has anything for a reader beside to wait for.
        EXPECT_EQ(f.dir.read("A.JNL").substr(0, 512) == std::string(512, '\0'), !form.redo);
        EXPECT_FALSE(journal_left(*host, "A.JNL"));
        files.settle();
        EXPECT_FALSE(f.dir.exists("A.JNL"));
    }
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
    {
        const auto [before, after] = states_of(change_two_files);
        ASSERT_EQ(after.a, expected_a_after(before.a));
        ASSERT_EQ(after.b, std::string(1000, 'b'));
    }
    for (const Form& form : forms)
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(std::string(form.name) + ", " + name);
            const auto [before, after] = states_of(change);
            // Counted: the writes of the change's commit.
            int writes = 0;
            {
                Folder f;
                platform::FaultyFileSystem counted(platform::make_host_file_system(f.dir.str()));
                JournaledFiles files(counted, form.bounds);
                change(files);
                writes = counted.count(FileOp::write);
            }
            // The journal, the files' sectors (a run or two each), and for
            // the rollback form the journal made void.
            ASSERT_GE(writes, 3);
            // The rollback form's change is whole once every sector is
            // written; the redo form's once its record is.
            const int whole_from = form.redo ? 1 : writes - 1;
            for (int k = 0; k <= writes; ++k) {
                SCOPED_TRACE("killed after " + std::to_string(k) + " writes");
                Folder f;
                {
                    platform::FaultyFileSystem faulty(platform::make_host_file_system(f.dir.str()));
                    JournaledFiles files(faulty, form.bounds);
                    faulty.stop_after_writes(k, error::device_fault);
                    try {
                        change(files);
                    } catch (const Failure&) {
                    }
                }  // the process goes: what it wrote stays as it is
                auto host = platform::make_host_file_system(f.dir.str());
                const JournalFound found = settle_journal(*host, "A.JNL");
                const FileStates now = states_in(f.dir);
                EXPECT_TRUE(now == before || now == after) << "A " << now.a.size() << " bytes, B " << now.b.size();
                EXPECT_EQ(now == after, k >= whole_from);
                if (form.redo && k >= 1) {
                    EXPECT_EQ(found, JournalFound::replayed);
                }
                if (!form.redo && k > 0 && k < writes - 1) {
                    EXPECT_EQ(found, JournalFound::rolled_back);
                }
                EXPECT_FALSE(f.dir.exists("A.JNL"));
            }
        }
}

TEST(JournaledFiles, PowerCutsLeaveAllOfTheChangeOrNone) {
    // Every moment of the commit (and of the close, which settles a log),
    // with what was not synced dropped, kept, or torn at sectors in random
    // mixes.
    for (const Form& form : forms)
      for (const auto& [name, change] : changes) {
        SCOPED_TRACE(std::string(form.name) + ", " + name);
        const auto [before, after] = states_of(change);
        Folder f;
        platform::CrashFileSystem crash(f.dir.str());
        {
            JournaledFiles files(crash, form.bounds);
            change(files);
        }
        std::mt19937_64 rng(7);
        bool torn_seen = false;
        for (std::size_t k = 0; k <= crash.moments(); ++k) {
            std::vector<platform::CutChoice> choices{platform::CutChoice::drop_all, platform::CutChoice::keep_all};
            choices.resize(2 + 8, platform::CutChoice::mixed);
            for (const platform::CutChoice c : choices) {
                SCOPED_TRACE("cut after " + std::to_string(k) + " operations, choice " + std::to_string(static_cast<int>(c)));
                testing::TempDir cut(testing::Where::memory);
                for (const auto& [path, bytes] : crash.crash_state(k, c, rng)) cut.write(path, bytes);
                const FileStates left = states_in(cut);
                torn_seen = torn_seen || (left != before && left != after);
                auto host = platform::make_host_file_system(cut.str());
                settle_journal(*host, "A.JNL");
                const FileStates now = states_in(cut);
                EXPECT_TRUE(now == before || now == after) << "A " << now.a.size() << " bytes, B " << now.b.size();
            }
        }
        EXPECT_TRUE(torn_seen) << "some cut leaves the files between the two states, for the journal to settle";
      }
}

// The files as a model of them says, through every kind of step within a
// change: writes within, across and far past the end (an append of many
// sectors in one write among them), writes of the bytes already there, cuts
// and regrowth, parts kept and taken back, commits so far; read back as
// they go, and in the files at the end.
TEST(JournaledFiles, ChangesReadBackAndCommitAsAModelOfThemSays) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 rng(seed);
        const auto pick = [&](std::uint64_t n) { return n == 0 ? 0 : rng() % n; };
        testing::TempDir dir(testing::Where::memory);
        const std::array<std::string, 2> names{"A.DAT", "B.DAT"};
        std::array<std::string, 2> model{pattern(1200 + pick(1500), 'a'), ""};
        dir.write(names[0], model[0]);
        auto host = platform::make_host_file_system(dir.str());
        JournaledFiles files(*host, forms[seed % 2].bounds);
        std::array<std::unique_ptr<platform::File>, 2> file{files.open(names[0], platform::OpenMode::update),
                                                            files.open(names[1], platform::OpenMode::update)};
        std::vector<std::pair<int, std::array<std::string, 2>>> parts;  // depth, the model when it began
        parts.emplace_back(files.begin("A.JNL"), model);
        for (int step = 0; step < 80; ++step) {
            const std::size_t i = pick(2);
            std::string& m = model[i];
            platform::File& fl = *file[i];
            const auto write = [&](std::uint64_t at, const std::string& bytes) {
                fl.write_at(at, bytes_of(bytes));
                if (m.size() < at + bytes.size()) m.resize(at + bytes.size(), '\0');
                m.replace(at, bytes.size(), bytes);
            };
            switch (pick(9)) {
                case 0: case 1: write(pick(m.size() + 1), pattern(1 + pick(1500), static_cast<char>('A' + pick(26)))); break;
                case 2: write(m.size(), pattern(1 + pick(40000), static_cast<char>('a' + pick(26)))); break;
                case 3: write(m.size() + pick(6000), pattern(1 + pick(700), '0')); break;
                case 4: {
                    const std::uint64_t at = pick(m.size() + 1);
                    write(at, m.substr(at, pick(2000)));
                    break;
                }
                case 5: {
                    const std::uint64_t to = pick(m.size() + 1500);
                    fl.truncate(to);
                    m.resize(to, '\0');
                    break;
                }
                case 6:
                    if (parts.size() < 4) parts.emplace_back(files.begin("ignored"), model);
                    break;
                case 7:
                    if (parts.size() > 1) {
                        if (pick(2)) {
                            files.commit(parts.back().first);
                        } else {
                            files.take_back(parts.back().first);
                            model = parts.back().second;
                        }
                        parts.pop_back();
                    }
                    break;
                case 8:
                    if (pick(4) == 0) {
                        files.commit_so_far();
                        for (auto& part : parts) part.second = model;
                        for (std::size_t k = 0; k < 2; ++k) ASSERT_EQ(dir.read(names[k]), model[k]) << "committed so far";
                    }
                    break;
            }
            for (std::size_t k = 0; k < 2; ++k) {
                ASSERT_EQ(file[k]->size(), model[k].size()) << "step " << step;
                const std::uint64_t at = pick(model[k].size() + 100);
                std::string back(pick(5000), '?');
                const std::size_t got = file[k]->read_at(at, std::as_writable_bytes(std::span(back)));
                back.resize(got);
                ASSERT_EQ(back, at < model[k].size() ? model[k].substr(at, back.size()) : "") << "step " << step;
            }
        }
        // Taken back whole, or committed.
        const bool keep = pick(3) != 0;
        while (parts.size() > 1) {
            files.commit(parts.back().first);
            parts.pop_back();
        }
        if (keep) {
            files.commit(parts.back().first);
        } else {
            files.take_back(parts.back().first);
            model = parts.back().second;
        }
        for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(dir.read(names[k]), model[k]);
    }
}

TEST(JournaledFiles, AJournalNotWholeIsDroppedAndOneNamingFilesElsewhereIsRefused) {
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        Folder f;
        auto host = platform::make_host_file_system(f.dir.str());
        {
            platform::FaultyFileSystem faulty(platform::make_host_file_system(f.dir.str()));
            JournaledFiles files(faulty, form.bounds);
            faulty.stop_after_writes(2, error::device_fault);  // the journal and one run of A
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
        EXPECT_TRUE(journal_left(*host, "A.JNL"));
        EXPECT_EQ(settle_journal(*host, "A.JNL"), JournalFound::damaged);
        EXPECT_EQ(f.dir.read("A.DAT"), a_cut);
        EXPECT_FALSE(f.dir.exists("A.JNL"));

        // Whole, it puts A back, or (a log) writes the change in whole.
        f.dir.write("A.JNL", journal);
        EXPECT_TRUE(journal_left(*host, "A.JNL")) << "A holds part of the change";
        EXPECT_EQ(settle_journal(*host, "A.JNL"), form.redo ? JournalFound::replayed : JournalFound::rolled_back);
        EXPECT_EQ(f.dir.read("A.DAT"), form.redo ? expected_a_after(f.a_before) : f.a_before);
    }
}

// A session of changes through logs kept small, so that each fills after
// a few records and a new one starts from the journal's first sector: small
// changes of both files, one of a single sector of a file a log covers, a
// write outside a change, one large enough for the rollback form, a change
// through another journal, a cut and regrowth; each of those that write a
// file a log holds writes a sector it holds.
using Step = void (*)(JournaledFiles&, platform::File& a, platform::File& b);
const JournalBounds small_logs{4 * 512, 3 * 1024};

void in_change(JournaledFiles& files, const char* journal, const std::function<void()>& writes) {
    Change change(files, journal);
    writes();
    change.commit();
}

const Step session[] = {
    [](JournaledFiles& files, platform::File& a, platform::File&) {
        in_change(files, "A.JNL", [&] {
            a.write_at(100, bytes_of("one"));
            a.write_at(a.size(), bytes_of(pattern(300, 'b')));
        });
    },
    [](JournaledFiles& files, platform::File& a, platform::File& b) {
        in_change(files, "A.JNL", [&] {
            a.write_at(700, bytes_of("two"));
            b.write_at(0, bytes_of(pattern(900, 'c')));
        });
    },
    [](JournaledFiles& files, platform::File&, platform::File& b) {
        in_change(files, "A.JNL", [&] { b.write_at(20, bytes_of("three")); });  // one sector, in the log
    },
    [](JournaledFiles& files, platform::File& a, platform::File&) {
        in_change(files, "A.JNL", [&] { a.write_at(1022, bytes_of("four")); });  // two sectors: in a log
    },
    [](JournaledFiles&, platform::File& a, platform::File&) {
        a.write_at(1024, bytes_of("outside"));  // within a sector the log's last record wrote
        a.sync_data();
    },
    [](JournaledFiles& files, platform::File& a, platform::File& b) {
        in_change(files, "A.JNL", [&] {
            a.write_at(30, bytes_of("six"));
            b.write_at(600, bytes_of("six"));
        });
    },
    [](JournaledFiles& files, platform::File& a, platform::File&) {
        in_change(files, "A.JNL", [&] { a.write_at(200, bytes_of(pattern(3000, 'r'))); });  // the rollback form
    },
    [](JournaledFiles& files, platform::File& a, platform::File& b) {
        in_change(files, "A.JNL", [&] {
            a.write_at(50, bytes_of("nine"));
            b.write_at(b.size(), bytes_of("nine"));
        });
    },
    [](JournaledFiles& files, platform::File&, platform::File& b) {
        in_change(files, "C.JNL", [&] { b.write_at(510, bytes_of("another journal")); });
    },
    [](JournaledFiles& files, platform::File& a, platform::File&) {
        in_change(files, "A.JNL", [&] {
            const std::uint64_t end = a.size();
            a.truncate(end - 700);
            a.write_at(end - 300, bytes_of("ten"));
        });
    },
    [](JournaledFiles& files, platform::File& a, platform::File& b) {
        in_change(files, "A.JNL", [&] {
            a.write_at(0, bytes_of("eleven"));
            b.write_at(0, bytes_of("eleven"));
        });
    },
};

void run_session(JournaledFiles& files, const std::function<void()>& after_step) {
    auto a = files.open("A.DAT", platform::OpenMode::update);
    auto b = files.open("B.DAT", platform::OpenMode::update);
    for (const Step step : session) {
        step(files, *a, *b);
        after_step();
    }
}

FileStates settled(const testing::TempDir& dir) {
    auto host = platform::make_host_file_system(dir.str());
    settle_journal(*host, "A.JNL");
    settle_journal(*host, "C.JNL");
    return states_in(dir);
}

TEST(JournaledFiles, PowerCutsAnywhereInASessionOfLogsLoseNoCommittedChange) {
    // The files after each step, as nothing cuts them off.
    std::vector<FileStates> states;
    {
        Folder f;
        states.push_back(states_in(f.dir));
        auto host = platform::make_host_file_system(f.dir.str());
        JournaledFiles files(*host, small_logs);
        run_session(files, [&] { states.push_back(states_in(f.dir)); });
    }
    Folder f;
    platform::CrashFileSystem crash(f.dir.str());
    std::vector<std::size_t> done_at{0};  // the moment each step returned
    {
        JournaledFiles files(crash, small_logs);
        run_session(files, [&] { done_at.push_back(crash.moments()); });
    }
    std::mt19937_64 rng(11);
    int replayed = 0, settled_again = 0;
    for (std::size_t k = 0; k <= crash.moments(); ++k) {
        // The steps returned by then are all there; the one under way is
        // there whole or not at all.
        const std::size_t done = static_cast<std::size_t>(std::upper_bound(done_at.begin(), done_at.end(), k) - done_at.begin()) - 1;
        std::vector<platform::CutChoice> choices{platform::CutChoice::drop_all, platform::CutChoice::keep_all};
        choices.resize(2 + 6, platform::CutChoice::mixed);
        for (const platform::CutChoice c : choices) {
            SCOPED_TRACE("cut after " + std::to_string(k) + " operations (step " + std::to_string(done + 1) + " under way), choice " +
                         std::to_string(static_cast<int>(c)));
            testing::TempDir cut(testing::Where::memory);
            const platform::CrashFileSystem::Files left = crash.crash_state(k, c, rng);
            for (const auto& [path, bytes] : left) cut.write(path, bytes);
            const FileStates before_settling = states_in(cut);
            const FileStates now = settled(cut);
            const bool allowed = now == states[done] || (done + 1 < states.size() && now == states[done + 1]);
            ASSERT_TRUE(allowed) << "A " << now.a.size() << " bytes, B " << now.b.size();
            if (now == before_settling) continue;
            ++replayed;
            // Settling cut off at any moment of its own, then settled again,
            // leaves the same files: writing a log's records twice is
            // writing them once.
            if (settled_again >= 12 || k % 3 != 0) continue;
            ++settled_again;
            testing::TempDir again(testing::Where::memory);
            for (const auto& [path, bytes] : left) again.write(path, bytes);
            platform::CrashFileSystem settling(again.str());
            settle_journal(settling, "A.JNL");
            settle_journal(settling, "C.JNL");
            for (std::size_t m = 0; m <= settling.moments(); ++m)
                for (const platform::CutChoice c2 : {platform::CutChoice::drop_all, platform::CutChoice::keep_all, platform::CutChoice::mixed}) {
                    testing::TempDir twice(testing::Where::memory);
                    for (const auto& [path, bytes] : settling.crash_state(m, c2, rng)) twice.write(path, bytes);
                    ASSERT_EQ(settled(twice), now) << "settling cut after " << m << " of its operations";
                }
        }
    }
    EXPECT_GT(replayed, 0) << "some cut leaves committed changes in a log alone";
    EXPECT_GT(settled_again, 0);
}

TEST(JournaledFiles, ALogLeftByAProcessKilledAfterItsRecordIsSettledByTheNextAndALiveOneIsLeftAlone) {
    Folder f;
    auto host = platform::make_host_file_system(f.dir.str());
    std::string after;
    {
        platform::FaultyFileSystem faulty(platform::make_host_file_system(f.dir.str()));
        JournaledFiles files(faulty);
        auto a = files.open("A.DAT", platform::OpenMode::update);
        // Changes of two sectors each: one alone would go in place.
        in_change(files, "A.JNL", [&] { a->write_at(508, bytes_of("first")); });
        // A live log: its files hold every record, so a reader beside has
        // nothing to wait for, and settling it is left to its owner.
        EXPECT_FALSE(journal_left(*host, "A.JNL"));
        EXPECT_EQ(settle_journal(files, "A.JNL"), JournalFound::none);
        EXPECT_NE(f.dir.read("A.JNL").substr(0, 512), std::string(512, '\0'));
        // Killed once the second record is on the device, before its writes.
        faulty.stop_after_writes(1, error::device_fault);
        EXPECT_EQ(testing::failure_number([&] { in_change(files, "A.JNL", [&] { a->write_at(1020, bytes_of("second")); }); }),
                  error::device_fault);
        after = f.dir.read("A.DAT");
        after.replace(1020, 6, "second");
    }
    EXPECT_EQ(f.dir.read("A.DAT").substr(1020, 6), f.a_before.substr(1020, 6));
    EXPECT_TRUE(journal_left(*host, "A.JNL"));
    // Another process opens the files: the log goes into them whole.
    JournaledFiles next(*host);
    EXPECT_EQ(settle_journal(next, "A.JNL"), JournalFound::replayed);
    EXPECT_EQ(f.dir.read("A.DAT"), after);
    EXPECT_FALSE(f.dir.exists("A.JNL"));
}

TEST(JournaledFiles, ALogEndsAtARecordNotWholeAndKeepsTheRecordsBeforeIt) {
    // Two changes in a log, the second cut off after its record: then the
    // files lost every write the log holds (a power cut), and the second
    // record is torn in turn in each way a cut leaves one.
    Folder f;
    std::string after_first, after_second;
    {
        platform::FaultyFileSystem faulty(platform::make_host_file_system(f.dir.str()));
        JournaledFiles files(faulty);
        auto a = files.open("A.DAT", platform::OpenMode::update);
        in_change(files, "A.JNL", [&] { a->write_at(508, bytes_of("first")); });
        after_first = f.dir.read("A.DAT");
        after_second = after_first;
        after_second.replace(1020, 6, "second");
        faulty.stop_after_writes(1, error::device_fault);
        EXPECT_NE(testing::failure_number([&] { in_change(files, "A.JNL", [&] { a->write_at(1020, bytes_of("second")); }); }), 0);
    }
    const std::string log = f.dir.read("A.JNL");
    const std::size_t second = log.find("VELM-REC", 512 + 64);
    ASSERT_NE(second, std::string::npos);
    ASSERT_EQ(second % 512, 0u);
    const auto with_byte = [&](std::size_t at, char c) {
        std::string l = log;
        l[at] = c;
        return l;
    };
    const struct {
        const char* how;
        std::string log;
        const std::string& leaves;
    } cases[] = {
        {"whole", log, after_second},
        {"cut short", log.substr(0, second + 600), after_first},
        {"a byte of its body other", with_byte(second + 100, static_cast<char>(log[second + 100] ^ 1)), after_first},
        {"its header's hash other", with_byte(second + 48, static_cast<char>(log[second + 48] ^ 1)), after_first},
        {"another log's mark", with_byte(second + 8, static_cast<char>(log[second + 8] ^ 1)), after_first},
        {"out of turn", with_byte(second + 16, 3), after_first},
        {"its first sector only", log.substr(0, second + 512) + std::string(512, '\0'), after_first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        f.dir.write("A.DAT", f.a_before);
        f.dir.write("A.JNL", c.log);
        auto host = platform::make_host_file_system(f.dir.str());
        EXPECT_TRUE(journal_left(*host, "A.JNL"));
        EXPECT_EQ(settle_journal(*host, "A.JNL"), JournalFound::replayed);
        EXPECT_EQ(f.dir.read("A.DAT"), c.leaves);
        EXPECT_FALSE(f.dir.exists("A.JNL"));
    }
}

TEST(JournaledFiles, ALogIsSettledAndBegunAfreshBeforeItPassesItsBound) {
    Folder f;
    auto host = platform::make_host_file_system(f.dir.str());
    JournaledFiles files(*host, small_logs);
    auto a = files.open("A.DAT", platform::OpenMode::update);
    std::uint64_t most = 0, fresh = 0;
    for (int i = 0; i < 12; ++i) {
        // Two sectors each time: one alone would go in place.
        in_change(files, "A.JNL", [&] { a->write_at(507, bytes_of("change " + std::to_string(i))); });
        auto journal = host->open("A.JNL", platform::OpenMode::read_only);
        const journal::Contents c = journal::read_journal(*journal);
        ASSERT_EQ(c.found, journal::Found::redo);
        std::uint64_t end = journal_sector;
        for (const journal::RedoRecord& r : c.records) end += (64 + r.body.size() + journal_sector - 1) / journal_sector * journal_sector;
        most = std::max(most, end);
        if (c.records.size() == 1) ++fresh;
    }
    EXPECT_LE(most, small_logs.redo_log_bytes);
    EXPECT_GE(fresh, 4u) << "a new log once the records reach the bound";
}

}  // namespace
}  // namespace velm::storage
