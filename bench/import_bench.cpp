// The spreadsheet import of the catalogue utilities at scale, beside SQLite.
//
//   import_bench [ROWS ...] [--folder DIR] [--rounds N]   (default 1000000 rows, 3 rounds)
//
// For each size: makes a catalogue of ROWS entries and exports it (every
// entry, as a user's spreadsheet of them), then in each round, one after the
// other on the same file:
//   - the anchor: a plain read of the spreadsheet file in 1 MiB blocks;
//   - velm-utility's import (the preview, then the import: backup, records,
//     count, and the three indexes) into an empty catalogue with the index
//     feature on, and with it off, each in a child process so that its peak
//     memory is its own;
//   - the sqlite3 program's `.import` of the same file into a table with an
//     index on each of the three key columns (made before the import), and
//     into a table without indexes.
// It prints each contender's median and the ratios of the medians: the goal
// is SQLite with indexes / velm with indexes at 3 or more. The files are
// removed afterwards.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue_generator.hpp"
#include "child_run.hpp"
#include "platform/file_system.hpp"
#include "storage/catalogue_files.hpp"
#include "utility/jobs/export_csv.hpp"
#include "utility/jobs/import_csv.hpp"
#include "utility/jobs/index_feature.hpp"
#include "utility/jobs/rebuild.hpp"

namespace {

namespace fs = std::filesystem;
using velm::bench::Clock;
using velm::bench::seconds_since;

// An empty catalogue (no entries, empty indexes), the index feature on or off.
void make_empty_catalogue(const std::string& folder, bool index_on) {
    fs::create_directories(folder);
    velm::bench::make_catalogue(folder, 1);
    auto files = velm::platform::make_host_file_system(folder);
    fs::resize_file(folder + "/VELM.DAT", 0);
    velm::storage::CatalogueFiles catalogue(*files);
    catalogue.set_names(velm::storage::derive_companion_names("VELM.DAT"));
    velm::storage::store_entry_count(catalogue, 0);
    catalogue.close_all();
    velm::utility::rebuild_indexes(*files);
    velm::utility::store_index_flag(*files, index_on);
}

void copy_folder(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

bool velm_import(const std::string& folder, const std::string& csv) {
    auto files = velm::platform::make_host_file_system(folder);
    velm::utility::ImportOptions options;
    options.choices = {{"ENTRY", ""}};  // the numbers are the other catalogue's
    const velm::utility::ImportPreview p = velm::utility::preview_import(*files, csv, options);
    if (!p.ok()) {
        std::fprintf(stderr, "import_bench: %s\n", p.error.c_str());
        return false;
    }
    const velm::utility::ImportResult r = velm::utility::run_import(*files, csv, p, options);
    return r.outcome == velm::utility::ImportOutcome::done && r.imported == p.new_rows;
}

// sqlite3 DB < script, its output thrown away.
bool sqlite_import(const std::string& db, const std::string& csv, bool indexes) {
    fs::remove(db);
    std::string script =
        "CREATE TABLE e(entry, type, description, source_mfgr, year_period, note, value, status);\n";
    if (indexes)
        script += "CREATE INDEX e1 ON e(type);\nCREATE INDEX e2 ON e(description);\nCREATE INDEX e3 ON e(source_mfgr);\n";
    script += ".mode csv\n.import --skip 1 '" + csv + "' e\n";
    const std::string script_file = db + ".sql";
    std::FILE* f = std::fopen(script_file.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(script_file.c_str(), O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::execlp("sqlite3", "sqlite3", db.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::remove(script_file);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else args.push_back(argv[i]);
    }
    const auto [sizes, base] = velm::bench::catalogue_sizes(static_cast<int>(args.size()), args.data(), "velm-import-bench", 1'000'000);
    std::printf("%9s %8s %9s %10s %9s %10s %10s %9s %9s %11s %11s\n", "rows", "CSV MB", "read s", "velm s", "peak MB",
                "velm s", "sqlite s", "sqlite s", "velm/", "sqlite/velm", "sqlite/velm");
    std::printf("%9s %8s %9s %10s %9s %10s %10s %9s %9s %11s %11s\n", "", "", "(anchor)", "(indexes)", "", "(no index)",
                "(indexes)", "(no index)", "read", "(indexes)", "(no index)");
    for (const std::uint32_t n : sizes) {
        const std::string folder = base + "-" + std::to_string(n);
        fs::create_directories(folder + "/source");
        velm::bench::make_catalogue(folder + "/source", n);
        const std::string csv = fs::absolute(folder + "/rows.csv").string();
        {
            auto files = velm::platform::make_host_file_system(folder + "/source");
            velm::utility::ExportOptions all;
            all.all = true;
            velm::utility::export_catalogue(*files, csv, all);
        }
        fs::remove_all(folder + "/source");
        make_empty_catalogue(folder + "/empty-indexed", true);
        make_empty_catalogue(folder + "/empty-plain", false);
        const double mb = static_cast<double>(fs::file_size(csv)) / 1e6;
        velm::bench::plain_read(csv);  // in the page cache, as after the spreadsheet program saved it

        std::vector<double> read, indexed, plain, lite_indexed, lite_plain;
        double peak = 0;
        bool ok = true;
        for (int r = 0; r < rounds; ++r) {
            read.push_back(velm::bench::plain_read(csv));
            copy_folder(folder + "/empty-indexed", folder + "/work");
            const velm::bench::ChildRun a = velm::bench::run_in_child([&] { return velm_import(folder + "/work", csv); });
            copy_folder(folder + "/empty-plain", folder + "/work");
            const velm::bench::ChildRun b = velm::bench::run_in_child([&] { return velm_import(folder + "/work", csv); });
            fs::remove_all(folder + "/work");
            indexed.push_back(a.wall);
            plain.push_back(b.wall);
            peak = std::max(peak, a.peak_mb);
            ok = ok && a.ok && b.ok;
            auto t = Clock::now();
            ok = sqlite_import(folder + "/lite.db", csv, true) && ok;
            lite_indexed.push_back(seconds_since(t));
            t = Clock::now();
            ok = sqlite_import(folder + "/lite.db", csv, false) && ok;
            lite_plain.push_back(seconds_since(t));
            fs::remove(folder + "/lite.db");
        }
        const double ri = median(read), vi = median(indexed), vp = median(plain), si = median(lite_indexed),
                     sp = median(lite_plain);
        std::printf("%9u %8.0f %9.3f %10.3f %9.0f %10.3f %10.3f %9.3f %9.1f %11.2f %11.2f%s\n", n, mb, ri, vi, peak, vp, si,
                    sp, vi / ri, si / vi, sp / vp, ok ? "" : "  (a run FAILED)");
        std::fflush(stdout);
        fs::remove_all(folder);
    }
    return 0;
}
