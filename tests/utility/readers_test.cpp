// Jobs that only read beside a window that holds the catalogue: they run,
// and through the save lock they never see a change half made; jobs that
// write are refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "spreadsheet_fixture.hpp"
#include "utility/jobs/catalogue_access.hpp"
#include "utility_fixture.hpp"

namespace velm {
namespace {

using namespace std::chrono_literals;
using testing::ProgramRun;
namespace status = utility::exit_status;

TEST(Readers, ReadingJobsRunBesideAWindowAndWritingJobsAreRefused) {
    ProgramRun p;
    testing::write_full_catalogue(p.dir, testing::sample_entries(), 5);
    ASSERT_EQ(testing::run_flags(p.fs, {"--rebuild"}).status, status::ok);
    auto window = p.fs.try_lock("VELM.LCK");
    ASSERT_TRUE(window);
    p.dir.write("IN.CSV", "TYPE\nMUG\n");
    const auto before = testing::folder_files(p.dir);
    for (std::vector<std::string_view> args : {std::vector<std::string_view>{"--rebuild"}, {"--index", "on"},
                                               {"--import", "IN.CSV"}, {"--print", "--empty"}}) {
        const testing::ScriptRun r = testing::run_flags(p.fs, args);
        EXPECT_EQ(r.status, status::in_use) << args[0];
        EXPECT_EQ(r.err, "velm-utility: the catalogue VELM is open in another window; nothing done\n");
    }
    EXPECT_EQ(testing::folder_files(p.dir), before);

    const testing::ScriptRun exported = testing::run_flags(p.fs, {"--export", "OUT.CSV"});
    EXPECT_EQ(exported.status, status::ok) << exported.err;
    EXPECT_EQ(exported.out, "velm-utility: 3 entries of VELM written to OUT.CSV; 1 deleted entry left out (--all takes them too)\n");
    const testing::ScriptRun backed_up = testing::run_flags(p.fs, {"--backup"});
    EXPECT_EQ(backed_up.status, status::ok) << backed_up.err;
    const testing::ScriptRun checked = testing::run_flags(p.fs, {"--check"});
    EXPECT_EQ(checked.status, status::ok) << checked.err;
    // The catalogue's own files are as they were.
    auto after = testing::folder_files(p.dir);
    after.erase("OUT.CSV");
    after.erase("CHECK.TXT");
    EXPECT_EQ(after, before);
}

// A change written under the save lock, as a window writes one: a new
// entry's record first, its count last.
struct HalfMadeChange {
    ProgramRun& p;
    std::unique_ptr<platform::Lock> saving;
    explicit HalfMadeChange(ProgramRun& run) : p(run) {
        saving = p.fs.hold_saves("VELM.LCK", platform::SaveHold::saving, platform::wait_for_ever);
        std::vector<testing::FullEntry> entries = testing::sample_entries();
        entries.push_back(entries[0]);
        const std::string parameters = p.dir.read("VELM.PTO");
        testing::write_full_catalogue(p.dir, entries, 1);
        p.dir.write("VELM.PTO", parameters);  // the count not yet
    }
    void finish() {
        testing::write_full_catalogue(p.dir, [] {
            std::vector<testing::FullEntry> entries = testing::sample_entries();
            entries.push_back(entries[0]);
            return entries;
        }(), 1);
        saving.reset();
    }
};

TEST(Readers, AReaderWaitsForAChangeAndSeesItWhole) {
    ProgramRun p;
    testing::write_full_catalogue(p.dir, testing::sample_entries(), 1);
    auto window = p.fs.try_lock("VELM.LCK");
    HalfMadeChange change(p);
    std::atomic<bool> finished{false};
    testing::ScriptRun checked{};
    std::thread reader([&] {
        checked = testing::run_flags(p.fs, {"--check"});
        finished = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(finished) << "the check read while the change was half made";
    change.finish();
    reader.join();
    // Half made, the count would be 4 with entry 5 in use: a problem.
    EXPECT_EQ(checked.status, status::ok) << checked.out << p.dir.read("CHECK.TXT");
    EXPECT_NE(p.dir.read("CHECK.TXT").find("ENTRIES: 4 IN USE, 1 MARKED DELETED, 0 FREE"), std::string::npos)
        << p.dir.read("CHECK.TXT");

    // A change that does not end in time: the reader gives up, having read
    // nothing.
    HalfMadeChange stuck(p);
    const auto facts = utility::read_catalogue_facts(p.fs);
    EXPECT_FALSE(utility::hold_for_reading(p.fs, facts, 50ms));
    stuck.finish();
    EXPECT_TRUE(utility::hold_for_reading(p.fs, facts, 50ms));
}

TEST(Readers, TheCatalogueProgramsSaveWaitsForAReader) {
    ProgramRun p;
    testing::write_full_catalogue(p.dir, testing::sample_entries(), 1);
    ASSERT_FALSE(p.run("1BELL"));  // the form of a new entry, typed
    const auto facts = utility::read_catalogue_facts(p.fs);
    auto reader = utility::hold_for_reading(p.fs, facts);
    ASSERT_TRUE(reader);
    std::atomic<bool> released{false};
    std::thread end_of_reading([&] {
        std::this_thread::sleep_for(200ms);
        released = true;
        reader.reset();
    });
    const std::string main_before = p.dir.read("VELM.DAT");
    bool ended = true;
    try {
        ended = p.run_from(app::Place::form_loop, "{F5}");
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    EXPECT_TRUE(released) << "the save did not wait for the reader";
    end_of_reading.join();
    EXPECT_FALSE(ended) << p.screen();
    EXPECT_EQ(p.dir.read("VELM.DAT").size(), main_before.size() + storage::EntryRecord::length);
}

TEST(Readers, AWindowsLiveLogIsLeftToItAndOneACutLeftIsReplayedFirst) {
    ProgramRun p;
    testing::write_full_catalogue(p.dir, testing::sample_entries(), 1);
    auto before = testing::folder_files(p.dir);
    ASSERT_FALSE(p.run("1BELL{F5}"));  // saved; the window goes on
    const std::string log = p.dir.read("VELM.JNL");
    ASSERT_NE(log.substr(0, 512), std::string(512, '\0')) << "the save's record is in the log";
    const testing::ScriptRun checked = testing::run_flags(p.fs, {"--check"});
    EXPECT_EQ(checked.status, status::ok) << checked.err;
    EXPECT_NE(p.dir.read("CHECK.TXT").find("ENTRIES: 4 IN USE"), std::string::npos) << p.dir.read("CHECK.TXT");
    EXPECT_EQ(p.dir.read("VELM.JNL"), log) << "the reader left the window's log alone";
    auto saved = testing::folder_files(p.dir);
    saved.erase("CHECK.TXT");
    saved.erase("VELM.JNL");

    // A power cut took every write the save made into the files (they were
    // not synced), not its log: the next reader writes the log into them
    // before it reads.
    ProgramRun cut;
    before["VELM.JNL"] = log;
    for (const auto& [name, bytes] : before) cut.dir.write(name, bytes);
    const testing::ScriptRun exported = testing::run_flags(cut.fs, {"--export", "OUT.CSV"});
    EXPECT_EQ(exported.status, status::ok) << exported.err;
    EXPECT_NE(cut.dir.read("OUT.CSV").find("BELL"), std::string::npos) << cut.dir.read("OUT.CSV");
    EXPECT_FALSE(cut.dir.exists("VELM.JNL"));
    auto replayed = testing::folder_files(cut.dir);
    replayed.erase("OUT.CSV");
    EXPECT_EQ(replayed, saved);
}

}  // namespace
}  // namespace velm
