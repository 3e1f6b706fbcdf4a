// One save through the program (the entry form's F5 on the scripted
// console, until the form waits for the next entry), with its three keys
// kept and with the index off, beside SQLite committing one row of the same
// texts into a table with three indexes under synchronous=FULL, in journal
// modes DELETE and WAL. All four on the same disk (a folder in /tmp, or the
// folder given), in rounds that take turns so that the machine's drift
// falls on all alike; the median latency of each, and each as a ratio to
// SQLite's commits.
//   commit_bench [--saves N] [--rounds N] [--folder DIR]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "app/trampoline.hpp"
#include "console/scripted_backend.hpp"
#include "index/index_build.hpp"
#include "platform/file_system.hpp"
#include "platform/printer.hpp"
#include "platform/program_runner.hpp"
#include "program/places.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velm::app::Place;

class NoRunner final : public velm::platform::ProgramRunner {
public:
    void replace_with(const std::string&) override {}
};

// A fresh folder, removed after.
class Folder {
public:
    explicit Folder(const fs::path& under) {
        std::string pattern = (under / "velm_commit_bench_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~Folder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Settings bytes: colours 7 on 0, the catalogue VELM.DAT; the index flag.
std::string settings(bool index_on) {
    std::string rec1(22, '\0');
    rec1[0] = 7;
    const std::string name = "VELM.DAT      ";
    rec1.replace(4, 14, name);
    std::string rec2(22, '\0');
    rec2[0] = static_cast<char>(index_on ? 1 : 2);
    return rec1 + rec2;
}

// The texts of save n: keys spread over the key order.
std::string key_of(const char* field, long n) { return std::string(field) + " " + std::to_string(n * 7919 % 100003); }

// velm in new-entry mode on an empty catalogue; save() is one F5.
class Velm {
public:
    Velm(const fs::path& under, bool index_on) : folder_(under), fs_(velm::platform::make_host_file_system(folder_.path().string())) {
        std::ofstream(folder_.path() / "VELM.BMS", std::ios::binary) << settings(index_on);
        if (index_on)
            for (const char* n : {"VELMXX01", "VELMXX02", "VELMXX03"}) velm::index::create_index(*fs_, n, {});
        app_ = std::make_unique<velm::app::App>(console_, *fs_, printer_, runner_);
        run(Place::program_start, "1");
    }
    void save() {
        ++n_;
        run(Place::form_loop, key_of("TYPE", n_) + "{ENTER}" + key_of("DESCRIPTION", n_) + "{ENTER}" + key_of("MAKER", n_) + "{F5}");
    }
    std::int64_t saved() const { return app_->catalogue.current_entry - 1; }

private:
    void run(Place from, const std::string& keys) {
        console_.type(keys);
        try {
            velm::app::run_trampoline(*app_, velm::program::place_table(), from);
        } catch (const velm::console::ScriptExhausted&) {
        }
    }
    Folder folder_;
    std::unique_ptr<velm::platform::FileSystem> fs_;
    velm::console::ScriptedConsole console_;
    velm::platform::RecordingPrinter printer_;
    NoRunner runner_;
    std::unique_ptr<velm::app::App> app_;
    long n_ = 0;
};

// SQLite with the catalogue's main columns and its three key indexes.
class Sqlite {
public:
    Sqlite(const fs::path& under, const char* journal_mode) : folder_(under) {
        const std::string file = (folder_.path() / "catalogue.db").string();
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) std::abort();
        const std::string setup = std::string("PRAGMA journal_mode=") + journal_mode +
                                  "; PRAGMA synchronous=FULL;"
                                  " CREATE TABLE entry(type TEXT, description TEXT, source_mfgr TEXT, rest TEXT);"
                                  " CREATE INDEX by_type ON entry(type); CREATE INDEX by_description ON entry(description);"
                                  " CREATE INDEX by_source ON entry(source_mfgr);";
        if (sqlite3_exec(db_, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        sqlite3_prepare_v2(db_, "INSERT INTO entry VALUES(?, ?, ?, ?)", -1, &insert_, nullptr);
    }
    ~Sqlite() {
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }
    void save() {  // one row, one commit (autocommit)
        ++n_;
        const std::string t = key_of("TYPE", n_), d = key_of("DESCRIPTION", n_), s = key_of("MAKER", n_);
        static const std::string rest(96, ' ');  // the record's other fields
        sqlite3_bind_text(insert_, 1, t.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 2, d.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 3, s.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 4, rest.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(insert_) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert_);
    }

private:
    Folder folder_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    long n_ = 0;
};

struct Variant {
    const char* name;
    std::function<void()> save;
    std::vector<double> micros;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int saves = 40, rounds = 10;
    fs::path under = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--saves") saves = std::atoi(argv[i + 1]);
        else if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
        else if (a == "--folder") under = argv[i + 1];
    }
    Velm indexed(under, true), unindexed(under, false);
    Sqlite deleting(under, "DELETE"), wal(under, "WAL");
    std::vector<Variant> variants = {
        {"velm save, three keys", [&] { indexed.save(); }, {}},
        {"velm save, index off", [&] { unindexed.save(); }, {}},
        {"SQLite commit, journal DELETE", [&] { deleting.save(); }, {}},
        {"SQLite commit, journal WAL", [&] { wal.save(); }, {}},
    };
    for (int r = 0; r < rounds; ++r)
        for (Variant& v : variants)
            for (int i = 0; i < saves; ++i) {
                const auto t0 = Clock::now();
                v.save();
                v.micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
    if (indexed.saved() != static_cast<std::int64_t>(rounds) * saves) {
        std::fprintf(stderr, "commit_bench: the program saved %lld entries, not %d\n", static_cast<long long>(indexed.saved()),
                     rounds * saves);
        return 1;
    }
    const double sqlite_delete = median(variants[2].micros), sqlite_wal = median(variants[3].micros);
    std::printf("%d saves each on %s, in %d rounds taking turns; median latency, and as a share of SQLite's commit\n",
                rounds * saves, under.c_str(), rounds);
    std::printf("%-32s %10s %12s %12s\n", "", "median us", "/ DELETE", "/ WAL");
    for (const Variant& v : variants) {
        const double m = median(v.micros);
        std::printf("%-32s %10.0f %12.2f %12.2f\n", v.name, m, m / sqlite_delete, m / sqlite_wal);
    }
    return 0;
}
