/*
 * Records scripted sessions of the catalogue program once each, then cuts the power at chosen
 * operation counts and checks what a restart makes of the remains. A session prepares its folder
 * on a plain file system and does its work on the crash-simulating one, calling confirm wherever
 * its results must from then on survive. The explorer turns those calls, and the file system's
 * reports of lasting changes, into an ordered list of snapshots. Every cut is laid out in a fresh
 * folder, where the program is started with no keys, the index files are checked, and the
 * catalogue is compared with the snapshots between the confirmations around the cut.
 */
#include "crash/crash_sessions.hpp"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>

#include "app/state.hpp"
#include "app/trampoline.hpp"
#include "console/scripted_backend.hpp"
#include "index/index_build.hpp"
#include "index/index_check.hpp"
#include "platform/crash_file_system.hpp"
#include "platform/printer.hpp"
#include "program/places.hpp"
#include "support/catalogue_bytes.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"
#include "utility/jobs/backups.hpp"
#include "utility/jobs/import_csv.hpp"
#include "utility/jobs/index_feature.hpp"
#include "utility/jobs/rebuild.hpp"

namespace velm::crash {
namespace {

namespace fs = std::filesystem;

// The files whose state a cut must leave whole: the default catalogue's.
constexpr const char* catalogue_files[] = {"VELM.DAT",     "VELM.DA2",     "VELM.DA3",    "VELM.PTO",
                                           "VELMXX01.NDX", "VELMXX02.NDX", "VELMXX03.NDX"};
// The part of the catalogue that also goes through the index checker after each cut.
constexpr const char* index_files[] = {"VELMXX01.NDX", "VELMXX02.NDX", "VELMXX03.NDX"};

// A file that cannot be opened gives an empty string, which is how a missing file gets its state.
std::string read_whole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent folders are made first because the files of a cut may lie in subfolders, such as a
// backup's. The stream is a temporary, so the file is closed by the time this returns and can be
// read at once.
void write_whole(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// The catalogue as one text: each file's name, length and bytes (a missing
// file reads as an empty one).
std::string catalogue_state(const fs::path& folder) {
    std::string out;
    for (const char* name : catalogue_files) {
        const std::string bytes = read_whole(folder / name);
        // The length before the bytes keeps the file boundaries unambiguous whatever the contents
        // are. A missing file and an empty one both read as the name followed by ":0:", so the
        // comparison does not tell them apart.
        out += std::string(name) + ":" + std::to_string(bytes.size()) + ":" + bytes;
    }
    return out;
}

// The program on the scripted console over a file system, run until it
// ends or waits for a key after the script.
struct Program {
    // The order of these members matters: app is declared last because it is built from references
    // to the console, the printer and the runner, and it must be destroyed before them.
    console::ScriptedConsole console;
    platform::RecordingPrinter printer;
    testing::RecordingRunner runner;
    app::App app;
    explicit Program(platform::FileSystem& fs) : app(console, fs, printer, runner) {}
    // Returns true when the program ended by itself and false when it asked for a key after the
    // script had run out. Other exceptions pass through to the caller; cut_at relies on that to
    // report a start that fails.
    bool run(std::string_view script) {
        console.type(script);
        try {
            app::run_trampoline(app, program::place_table(), app::Place::program_start);
            return true;
        } catch (const console::ScriptExhausted&) {
            return false;
        }
    }
};

// A session in the making: the folder it starts from, and what it does.
class Session {
public:
    virtual ~Session() = default;
    // Heads the session's line in the report and is what the option for a single session is
    // compared with, so it has to be unique.
    virtual std::string name() const = 0;
    // Runs on the ordinary file system before recording begins, so nothing done here can be cut;
    // it is the state at moment 0.
    virtual void prepare(platform::FileSystem& fs, const fs::path& folder) = 0;
    // The recorded part. A call to confirm promises that the catalogue as it stands survives every
    // later cut, so it belongs after a job has returned or the program has come to wait, never in
    // the middle of work.
    virtual void run(platform::FileSystem& fs, const std::function<void()>& confirm) = 0;
};

void settings_with_indexes(const fs::path& folder, platform::FileSystem& fs) {
    // The settings are written as raw bytes, while the indexes are created by the index code
    // itself and so start as valid empty trees.
    write_whole(folder / "VELM.BMS", testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(1));
    for (const char* n : {"VELMXX01", "VELMXX02", "VELMXX03"}) index::create_index(fs, n, {});
}

// A collector entry: TYPE, DESCRIPTION, SOURCE/MFGR, saved.
std::string entry(const std::string& n) { return n + "{ENTER}" + n + " DESC{ENTER}" + n + " MAKER{F5}"; }
// The same at the higher levels, with a field of page 2 and of page 3.
std::string entry_with_pages(const std::string& n, int pages) {
    std::string keys = n + "{ENTER}" + n + " DESC{ENTER}" + n + " MAKER";
    // The two conditions add up: with 3 pages both hold, so VASE gets its COND field on page 2 and
    // then its SHOP field on page 3 before the one F5 that saves it all.
    if (pages >= 2) keys += "{PGDN}" + n + " COND";
    if (pages >= 3) keys += "{PGDN}" + n + " SHOP";
    return keys + "{F5}";
}

// Runs the program with a script from its start, confirming at every wait
// for a key (the program has shown what it did) and at its end.
void run_program(platform::FileSystem& fs, const std::string& script, const std::function<void()>& confirm) {
    Program p(fs);
    // INT_MAX keeps the callback in place for the whole script, however many waits there are.
    p.console.keyboard().show_frames(INT_MAX, [&](const console::Page&) { confirm(); });
    p.run(script);
    // Covers what the program wrote after its last wait, for example while leaving. Without it a
    // cut at the very end could lose those changes and still pass.
    confirm();
}

// Two entries are saved at each of three levels; the keys 6{F3} and 6{F5} between the batches
// switch to the levels whose entries have two and three pages.
struct NewEntriesAtEachLevel final : Session {
    std::string name() const override { return "new entries at each level"; }
    void prepare(platform::FileSystem& fs, const fs::path& folder) override { settings_with_indexes(folder, fs); }
    void run(platform::FileSystem& fs, const std::function<void()>& confirm) override {
        run_program(fs,
                    "1" + entry("BELL") + entry("DOLL") + "{F10}" + "6{F3}1" + entry_with_pages("PLATE", 2) +
                        entry_with_pages("MUG", 2) + "{F10}" + "6{F5}1" + entry_with_pages("VASE", 3) +
                        entry_with_pages("CLOCK", 3) + "{F10}{F10}",
                    confirm);
    }
};

// Three entries made by the program itself before the session.
void three_entries(platform::FileSystem& fs, const fs::path& folder) {
    settings_with_indexes(folder, fs);
    // Going through the real screens gives records, links and keys just as the program writes
    // them. Later sessions depend on the order: DOLL is entry 2 and PLATE is entry 3.
    Program p(fs);
    p.run("1" + entry("BELL") + entry("DOLL") + entry("PLATE") + "{F10}{F10}");
}

// In "22{ENTER}" the first 2 is the menu choice and the second the entry number. After F5 the
// script goes on with entry 3 from the same screen, so the edit and the deletion happen in one
// visit.
struct EditAndDeleteTwice final : Session {
    std::string name() const override { return "an edit, F4 twice"; }
    void prepare(platform::FileSystem& fs, const fs::path& folder) override { three_entries(fs, folder); }
    void run(platform::FileSystem& fs, const std::function<void()>& confirm) override {
        // Entry 2's TYPE and DESCRIPTION typed over; entry 3 deleted, then
        // freed.
        run_program(fs, "22{ENTER}GONG{ENTER}BRASS GONG{F5}3{ENTER}{F4}{F4}{F10}{F10}{F10}", confirm);
    }
};

struct ImportOfFiftyRows final : Session {
    std::string name() const override { return "an import of 50 rows"; }
    void prepare(platform::FileSystem& fs, const fs::path& folder) override {
        three_entries(fs, folder);
        std::string text = "TYPE,DESCRIPTION,SOURCE/MFGR,STATUS\r\n";
        // The remainder by 7 leaves only seven different makers, so the index gets many equal
        // keys. Rows 9, 18, 27, 36 and 45 come in as deleted, the other 45 as saved.
        for (int i = 1; i <= 50; ++i)
            text += "ITEM " + std::to_string(i) + ",NUMBER " + std::to_string(i) + ",MAKER " + std::to_string(i % 7) + "," +
                    (i % 9 == 0 ? "deleted" : "saved") + "\r\n";
        write_whole(folder / "IN.CSV", text);
    }
    void run(platform::FileSystem& fs, const std::function<void()>& confirm) override {
        utility::ImportOptions options;
        // A fixed stamp in place of the clock makes the backup's name, and so the recorded
        // operations, the same in every run.
        options.backup.stamp = [] { return std::string("20260101-000000"); };
        const utility::ImportPreview preview = utility::preview_import(fs, "IN.CSV", options);
        utility::run_import(fs, "IN.CSV", preview, options);
        // The import is confirmed only as a whole, so a cut during it may leave any state that had
        // reached the device on the way.
        confirm();
    }
};

struct Rebuild final : Session {
    std::string name() const override { return "a rebuild"; }
    void prepare(platform::FileSystem& fs, const fs::path& folder) override { three_entries(fs, folder); }
    void run(platform::FileSystem& fs, const std::function<void()>& confirm) override {
        utility::rebuild_indexes(fs);
        confirm();
    }
};

// The backup holds three entries and GONG is added after it, so the restore takes GONG away and
// the undo brings it back; both directions change the catalogue.
struct RestoreAndUndo final : Session {
    std::string name() const override { return "a restore and its undo"; }
    void prepare(platform::FileSystem& fs, const fs::path& folder) override {
        three_entries(fs, folder);
        utility::BackupOptions at;
        at.stamp = [] { return std::string("20260101-000000"); };
        utility::make_backup(fs, at);
        Program p(fs);
        p.run("1" + entry("GONG") + "{F10}{F10}");  // the catalogue moves on from its backup
    }
    void run(platform::FileSystem& fs, const std::function<void()>& confirm) override {
        utility::BackupOptions at;
        // Each backup gets a stamp of its own, so that the copy a restore makes for its undo
        // cannot meet an existing folder. The name passed to the first restore comes from the
        // stamp set in prepare.
        at.stamp = [] { return std::string("20260102-000000"); };
        const utility::RestoreResult r = utility::restore_backup(fs, "VELM-20260101-000000", at);
        confirm();
        at.stamp = [] { return std::string("20260103-000000"); };
        // The undo is itself a restore, from the folder the first restore reported.
        utility::restore_backup(fs, r.undo.folder, at);
        confirm();
    }
};

// Each step is confirmed separately, so a cut during the rebuild must still show GONG saved,
// although it was entered while the index was off.
struct IndexSwitch final : Session {
    std::string name() const override { return "the index switch"; }
    void prepare(platform::FileSystem& fs, const fs::path& folder) override { three_entries(fs, folder); }
    void run(platform::FileSystem& fs, const std::function<void()>& confirm) override {
        utility::store_index_flag(fs, false);
        confirm();
        run_program(fs, "1" + entry("GONG") + "{F10}{F10}", confirm);  // saved while the index is off
        utility::store_index_flag(fs, true);
        confirm();
        utility::rebuild_indexes(fs);
        confirm();
    }
};

// A moment whose catalogue a cut may leave: its state then, and whether the
// program had confirmed all before it.
struct Snapshot {
    // The number of file operations recorded when the state was read. Several snapshots can share
    // one moment, as when the program waits twice without writing in between.
    std::size_t moment = 0;
    bool confirmed = false;
    std::size_t state = 0;  // into the distinct states
};

// Holds references to the options and the report, so both must outlive it. One explorer serves all
// sessions, one after another; the snapshots and states belong to the session being explored.
class Explorer {
public:
    Explorer(const CrashOptions& options, CrashReport& report) : options_(options), report_(report), rng_(options.seed) {}

    void explore(Session& session) {
        testing::TempDir dir(testing::Where::memory);
        {
            // The inner block lets go of the plain file system before the recording one is opened
            // on the same folder, which then starts from the finished preparation.
            auto plain = platform::make_host_file_system(dir.str());
            session.prepare(*plain, dir.path());
        }
        platform::CrashFileSystem crash(dir.str());
        snapshots_.clear();
        states_.clear();
        // Reads the catalogue straight from the folder and stores each distinct state once: states
        // A, B, A give the indexes 0, 1, 0. For a new state the search ends at the end of the
        // list, and that position is just where push_back puts it.
        auto take = [&](std::size_t moment, bool confirmed) {
            std::string state = catalogue_state(dir.path());
            const auto it = std::find(states_.begin(), states_.end(), state);
            const std::size_t index = static_cast<std::size_t>(it - states_.begin());
            if (it == states_.end()) states_.push_back(std::move(state));
            snapshots_.push_back({moment, confirmed, index});
        };
        // The start counts as confirmed, so every cut has a confirmed snapshot at or before it.
        take(0, true);
        crash.on_lasting([&](std::size_t moment) { take(moment, false); });
        session.run(crash, [&] { take(crash.moments(), true); });
        // The recording is over; the callback is removed so that nothing adds to the snapshots
        // while the cuts are judged against them.
        crash.on_lasting({});
        const std::size_t moments = crash.moments();
        const std::uint64_t before = report_.states, violations = report_.violations;
        // Cut 0 comes before the first operation and cut number moments after the last. With 10
        // moments and a stride of 3 the cuts fall at 0, 3, 6 and 9. The stride must be at least 1,
        // or the loop would not advance.
        for (std::size_t k = 0; k <= moments; k += options_.stride) {
            cut_at(session, crash, k, platform::CutChoice::drop_all, "nothing kept");
            cut_at(session, crash, k, platform::CutChoice::keep_all, "all kept");
            for (int m = 0; m < options_.mixes; ++m) cut_at(session, crash, k, platform::CutChoice::mixed, "mix " + std::to_string(m + 1));
        }
        report_.sessions.push_back(session.name() + ": " + std::to_string(moments) + " moments, " +
                                   std::to_string(report_.states - before) + " cuts, " +
                                   std::to_string(report_.violations - violations) + " violations");
    }

private:
    void cut_at(Session& session, const platform::CrashFileSystem& crash, std::size_t k, platform::CutChoice choice,
                const std::string& how) {
        ++report_.states;
        const platform::CrashFileSystem::Files files = crash.crash_state(k, choice, rng_);
        testing::TempDir dir(testing::Where::memory);
        for (const auto& [path, bytes] : files) write_whole(dir.path() / path, bytes);
        std::vector<std::string> problems;
        {
            auto host = platform::make_host_file_system(dir.str());
            Program restart(*host);
            try {
                // With no keys the start normally stops at its first wait, which run handles
                // itself. An exception that gets here means the program could not start on what
                // the cut left.
                restart.run("");
            } catch (const std::exception& e) {
                problems.push_back(std::string("the start failed: ") + e.what());
            }
            const std::string screen = restart.console.dump();
            if (screen.find("ERROR") != std::string::npos || screen.find("CAN'T USE") != std::string::npos)
                problems.push_back("the start showed:\n" + screen);
        }
        for (const char* name : index_files) {
            // An absent index file has no tree to check. If it should have been there, the
            // comparison of the catalogue below finds the difference.
            if (!fs::exists(dir.path() / name)) continue;
            auto host = platform::make_host_file_system(dir.str());
            const index::CheckReport r = index::check_index(*host, name, {false, {}});
            if (!r.ok()) problems.push_back(index::format_report(r, false));
        }
        // Read after the restart, so whatever the start itself changed in the files is judged too,
        // and not just the bare remains of the cut.
        const std::string after = catalogue_state(dir.path());
        if (!allowed(k, after)) problems.push_back(describe_state(k, after));
        if (problems.empty()) return;
        // Counts the cut once, however many problems it has, and before the limit on descriptions,
        // so the total stays complete.
        ++report_.violations;
        if (report_.described.size() >= options_.most_listed) return;
        std::string text = session.name() + ", cut after " + std::to_string(k) + " of " + std::to_string(crash.moments()) +
                           " operations, " + how + ":";
        for (const std::string& p : problems) text += "\n  " + p;
        report_.described.push_back(text);
    }

    // The window of states a cut after k operations may leave: from the
    // last confirmed moment at or before k to the first confirmed after it.
    std::pair<std::size_t, std::size_t> window(std::size_t k) const {
        std::size_t from = 0, to = snapshots_.size() - 1;
        // With confirmed snapshots at moments 0, 5 and 9 and lasting ones at 3 and 7, a cut at 4
        // allows the states from 0 to 5, and a cut at 5 those from 5 to 9. The upper end lies past
        // the cut because a kept change may survive before it is reported as lasting. Of several
        // confirmations at one moment the latest is the lower end.
        for (std::size_t i = 0; i < snapshots_.size(); ++i) {
            if (snapshots_[i].confirmed && snapshots_[i].moment <= k) from = i;
            if (snapshots_[i].confirmed && snapshots_[i].moment > k) {
                to = i;
                break;
            }
        }
        return {from, to};
    }

    bool allowed(std::size_t k, const std::string& state) const {
        const auto [from, to] = window(k);
        // Both ends are included, and the whole text has to match: a mixture of two allowed states
        // is a violation.
        for (std::size_t i = from; i <= to; ++i)
            if (states_[snapshots_[i].state] == state) return true;
        return false;
    }

    // Which file differs from the confirmed state, and where first.
    std::string describe_state(std::size_t k, const std::string& state) const {
        const auto [from, to] = window(k);
        const std::string& confirmed = states_[snapshots_[from].state];
        // The form of mismatch with four iterators stops at the end of the shorter text, so states
        // of different length can be compared.
        const std::size_t at =
            static_cast<std::size_t>(std::mismatch(state.begin(), state.end(), confirmed.begin(), confirmed.end()).first - state.begin());
        std::string file = "?";
        for (const char* name : catalogue_files) {
            const std::size_t pos = state.rfind(std::string(name) + ":", at);
            if (pos != std::string::npos) {
                file = name;
                break;
            }
        }
        return "the catalogue is not as at any moment on the device from the confirmed one (operation " +
               std::to_string(snapshots_[from].moment) + ") to the next (" + std::to_string(snapshots_[to].moment) +
               "); " + file + " differs from the confirmed state first";
    }

    const CrashOptions& options_;
    CrashReport& report_;
    // Seeded once for the whole run from the options, not again for each session or cut.
    std::mt19937_64 rng_;
    std::vector<Snapshot> snapshots_;
    std::vector<std::string> states_;
};

}  // namespace

// Sessions run and are reported in the order they are listed here. A name in the options that
// matches none of them gives a report with no cuts and no violations.
CrashReport run_crash_sessions(const CrashOptions& options) {
    CrashReport report;
    std::vector<std::unique_ptr<Session>> sessions;
    sessions.push_back(std::make_unique<NewEntriesAtEachLevel>());
    sessions.push_back(std::make_unique<EditAndDeleteTwice>());
    sessions.push_back(std::make_unique<ImportOfFiftyRows>());
    sessions.push_back(std::make_unique<Rebuild>());
    sessions.push_back(std::make_unique<RestoreAndUndo>());
    sessions.push_back(std::make_unique<IndexSwitch>());
    Explorer explorer(options, report);
    for (auto& s : sessions)
        if (options.only.empty() || s->name() == options.only) explorer.explore(*s);
    return report;
}

}  // namespace velm::crash
