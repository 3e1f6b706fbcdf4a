// What one open index costs in memory and time at scale, on a made catalogue
// and its rebuilt indexes (DESCRIPTION, index 2, whose keys differ most):
//
//   index_memory_bench [ENTRIES ...] [--folder DIR] [--rounds R]   (default 1000000, 3 rounds)
//
// For each size, in rounds that take turns, each job in a process of its own:
//   - lookups: 1,000,000 mode-0 seeks of the keys of entries picked at
//     random; the process's resident memory once it holds the keys and has
//     the file open, and after the seeks: the difference is what the index
//     costs;
//   - a walk of every entry in key order;
//   - saves: 100,000 changes of an entry's key (the old key deleted, the new
//     one inserted, every block written through), on a fresh copy of the file;
// each with the store's own cache and with a budget as large as the cache of
// before (2^18 blocks, which held a file of 128 MiB whole), and as the anchor
// SQLite doing the same lookups through an index on the same keys. A second
// anchor is the floor of any cache smaller than the file: 1,000,000 reads of
// one 512-byte block at random from the file (in the page cache), what a
// lookup pays whenever its leaf is not in memory. Prints the medians and the
// ratios. The files are removed afterwards.
//
//   index_memory_bench --make DIR ENTRIES     makes the catalogue and the files the jobs read
//   index_memory_bench --job JOB DIR          runs one job (lookups, sqlite, walk, saves on a copy
//                                             VELMXX09.NDX; -before: with the budget of before)
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue_generator.hpp"
#include "index/index_store.hpp"
#include "platform/file_system.hpp"
#include "utility/jobs/catalogue_facts.hpp"
#include "utility/jobs/rebuild.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t lookup_count = 1'000'000;
constexpr std::size_t save_count = 100'000;
constexpr std::size_t key_length = velm::index::PackedEntry::key_length;
constexpr std::size_t before_budget = std::size_t{1} << 18;
const char* const index_file = "VELMXX02.NDX";
const char* const copy_file = "VELMXX09.NDX";

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double resident_mb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// The keys to look up, back to back, and their entries.
struct Lookups {
    std::string keys;
    std::vector<std::uint32_t> records;
};

Lookups read_lookups(const fs::path& dir) {
    Lookups l;
    std::ifstream in(dir / "LOOKUPS.BIN", std::ios::binary);
    l.keys.resize(lookup_count * key_length);
    l.records.resize(lookup_count);
    in.read(l.keys.data(), static_cast<std::streamsize>(l.keys.size()));
    in.read(reinterpret_cast<char*>(l.records.data()), static_cast<std::streamsize>(l.records.size() * 4));
    if (!in) throw std::runtime_error("cannot read LOOKUPS.BIN");
    return l;
}

// Picks the lookups from the entries' keys, writes them, and puts the same
// keys into SQLite.
void prepare(const fs::path& dir) {
    auto files = velm::platform::make_host_file_system(dir.string());
    if (!velm::utility::rebuild_indexes(*files).ok()) throw std::runtime_error("rebuild failed");
    const auto facts = velm::utility::read_catalogue_facts(*files);
    std::vector<velm::index::PackedEntry> entries;
    {
        auto main = velm::utility::open_main_file(*files, facts);
        velm::utility::scan_keys(*main, facts.records, 2, entries);
    }
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, entries.size() - 1);
    Lookups l;
    for (std::size_t i = 0; i < lookup_count; ++i) {
        const auto& e = entries[pick(rng)];
        l.keys.append(reinterpret_cast<const char*>(e.key.data()), key_length);
        l.records.push_back(e.record);
    }
    std::ofstream out(dir / "LOOKUPS.BIN", std::ios::binary);
    out.write(l.keys.data(), static_cast<std::streamsize>(l.keys.size()));
    out.write(reinterpret_cast<const char*>(l.records.data()), static_cast<std::streamsize>(l.records.size() * 4));

    sqlite3* db = nullptr;
    if (sqlite3_open((dir / "KEYS.sqlite").c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE d(key BLOB, rec INTEGER); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO d VALUES (?1, ?2)", -1, &ins, nullptr);
    for (const auto& e : entries) {
        sqlite3_bind_blob(ins, 1, e.key.data(), static_cast<int>(key_length), SQLITE_STATIC);
        sqlite3_bind_int64(ins, 2, e.record);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT; CREATE INDEX d_key ON d(key)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// --- the jobs, each run in a child: print "ms resident_with_keys resident_after"

// What a job of the store starts from: the keys in memory, the index file
// open. start() takes the time and the resident memory that the index's is
// measured from.
struct StoreJob {
    StoreJob(const fs::path& dir, std::size_t budget, const char* file)
        : lookups(read_lookups(dir)), files(velm::platform::make_host_file_system(dir.string())), store(*files, budget) {
        opened = store.index_open(h, file) == 0;
    }
    void start() {
        with_keys = resident_mb();
        began = Clock::now();
    }
    // Prints the measure; 1 when the job did not do what it should.
    int report(bool done) const {
        const double ms = ms_since(began);
        if (!done) return 1;
        std::printf("%f %f %f\n", ms, with_keys, resident_mb());
        return 0;
    }
    const Lookups lookups;
    std::unique_ptr<velm::platform::FileSystem> files;
    velm::index::IndexStore store;
    velm::index::Handle h = 0;
    bool opened = false;
    double with_keys = 0;
    Clock::time_point began;
};

int store_lookups(const fs::path& dir, std::size_t budget) {
    StoreJob job(dir, budget, index_file);
    if (!job.opened) return 1;
    std::string key;
    std::int64_t record = 0;
    std::size_t found = 0;
    job.start();
    for (std::size_t i = 0; i < lookup_count; ++i) {
        key.assign(job.lookups.keys, i * key_length, key_length);
        found += job.store.index_seek(job.h, key, record, 0) == 0;
    }
    return job.report(found == lookup_count);
}

int store_walk(const fs::path& dir, std::size_t budget) {
    StoreJob job(dir, budget, index_file);
    if (!job.opened) return 1;
    std::string key;
    std::int64_t record = 0;
    std::size_t walked = 0;
    job.start();
    for (int rc = job.store.index_seek(job.h, key, record, -2); rc == 0; rc = job.store.index_seek(job.h, key, record, 1))
        ++walked;
    return job.report(walked > 0);
}

int store_saves(const fs::path& dir, std::size_t budget) {
    StoreJob job(dir, budget, copy_file);
    if (!job.opened) return 1;
    const Lookups& l = job.lookups;
    // Each entry once: its key gets a last character of its own.
    std::vector<bool> seen(*std::max_element(l.records.begin(), l.records.end()) + 1);
    std::string old_key, new_key;
    std::size_t saved = 0;
    job.start();
    for (std::size_t i = 0; i < lookup_count && saved < save_count; ++i) {
        if (seen[l.records[i]]) continue;
        seen[l.records[i]] = true;
        old_key.assign(l.keys, i * key_length, key_length);
        new_key = old_key;
        new_key.back() = static_cast<char>('a' + saved % 26);
        if (job.store.index_delete(job.h, old_key, l.records[i]) != 0 || job.store.index_insert(job.h, new_key, l.records[i]) != 0)
            return 1;
        ++saved;
    }
    return job.report(saved > 0);
}

int sqlite_lookups(const fs::path& dir) {
    const Lookups l = read_lookups(dir);
    const double with_keys = resident_mb();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dir / "KEYS.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT rec FROM d WHERE key = ?1", -1, &q, nullptr);
    std::size_t found = 0;
    const auto t = Clock::now();
    for (std::size_t i = 0; i < lookup_count; ++i) {
        sqlite3_bind_blob(q, 1, l.keys.data() + i * key_length, static_cast<int>(key_length), SQLITE_STATIC);
        found += sqlite3_step(q) == SQLITE_ROW;
        sqlite3_reset(q);
    }
    const double ms = ms_since(t);
    sqlite3_finalize(q);
    sqlite3_close(db);
    if (found != lookup_count) return 1;
    std::printf("%f %f %f\n", ms, with_keys, resident_mb());
    return 0;
}

// Blocks read at random, one pread each, as a miss of the cache reads them.
int random_block_reads(const fs::path& dir) {
    const int fd = ::open((dir / index_file).c_str(), O_RDONLY);
    if (fd < 0) return 1;
    const auto blocks = static_cast<std::uint64_t>(fs::file_size(dir / index_file) / 512);
    std::mt19937_64 rng(11);
    std::vector<std::uint64_t> picks(lookup_count);
    for (auto& b : picks) b = 1 + rng() % (blocks - 1);
    const double with_keys = resident_mb();
    alignas(64) std::array<char, 512> block{};
    std::size_t read = 0;
    const auto t = Clock::now();
    for (std::uint64_t b : picks) read += ::pread(fd, block.data(), block.size(), static_cast<off_t>(b * 512)) == 512;
    const double ms = ms_since(t);
    ::close(fd);
    if (read != picks.size()) return 1;
    std::printf("%f %f %f\n", ms, with_keys, resident_mb());
    return 0;
}

struct Measure {
    double ms = 0, with_keys = 0, after = 0;
    double grown() const { return after - with_keys; }
};

// Runs this program again as `--job JOB DIR` and reads what it printed.
Measure run_job(const std::string& job, const fs::path& dir) {
    const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --job " + job + " '" + dir.string() + "'";
    std::FILE* p = ::popen(command.c_str(), "r");
    Measure m;
    if (!p || std::fscanf(p, "%lf %lf %lf", &m.ms, &m.with_keys, &m.after) != 3 || ::pclose(p) != 0)
        throw std::runtime_error("job failed: " + job);
    return m;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int run_child(const std::string& job, const fs::path& dir) {
    if (job == "lookups") return store_lookups(dir, velm::index::default_cache_blocks);
    if (job == "lookups-before") return store_lookups(dir, before_budget);
    if (job == "walk") return store_walk(dir, velm::index::default_cache_blocks);
    if (job == "walk-before") return store_walk(dir, before_budget);
    if (job == "saves") return store_saves(dir, velm::index::default_cache_blocks);
    if (job == "saves-before") return store_saves(dir, before_budget);
    if (job == "sqlite") return sqlite_lookups(dir);
    if (job == "reads") return random_block_reads(dir);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--job") == 0) return run_child(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--make") == 0) {
        fs::create_directories(argv[2]);
        velm::bench::make_catalogue(argv[2], static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
        prepare(argv[2]);
        return 0;
    }
    int rounds = 3;
    std::vector<char*> args(argv, argv + argc);
    for (std::size_t i = 1; i + 1 < args.size(); ++i)
        if (std::strcmp(args[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(args[i + 1]));
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            break;
        }
    const auto [sizes, base] = velm::bench::catalogue_sizes(static_cast<int>(args.size()), args.data(), "velm-memory-bench", 1'000'000);
    std::printf("%10s %8s | %10s %10s %6s | %9s %9s %9s | %9s %9s %6s\n", "entries", "file MB", "lookups ms", "before ms",
                "ratio", "+MB", "before +MB", "SQLite +MB", "saves ms", "before ms", "ratio");
    for (std::uint32_t n : sizes) {
        const fs::path dir = base + "-" + std::to_string(n);
        fs::create_directories(dir);
        velm::bench::make_catalogue(dir.string(), n);
        prepare(dir);
        const char* jobs[] = {"lookups", "lookups-before", "sqlite", "saves", "saves-before", "walk", "walk-before", "reads"};
        constexpr int job_count = 8;
        std::vector<Measure> got[job_count];
        for (int r = 0; r < rounds; ++r)
            for (int j = 0; j < job_count; ++j) {
                if (j == 3 || j == 4) fs::copy_file(dir / index_file, dir / copy_file, fs::copy_options::overwrite_existing);
                got[j].push_back(run_job(jobs[j], dir));
            }
        auto med = [&](int j, double (*f)(const Measure&)) {
            std::vector<double> v;
            for (const Measure& m : got[j]) v.push_back(f(m));
            return median(v);
        };
        const auto ms = [](const Measure& m) { return m.ms; };
        const auto grown = [](const Measure& m) { return m.grown(); };
        const double file_mb = static_cast<double>(fs::file_size(dir / index_file)) / 1e6;
        std::printf("%10u %8.0f | %10.0f %10.0f %6.2f | %9.1f %9.1f %9.1f | %9.0f %9.0f %6.2f\n", n, file_mb, med(0, ms),
                    med(1, ms), med(0, ms) / med(1, ms), med(0, grown), med(1, grown), med(2, grown), med(3, ms), med(4, ms),
                    med(3, ms) / med(4, ms));
        std::printf("%10s %8s | SQLite lookups %.0f ms; the store's memory %.1fx SQLite's; a full walk %.0f ms, before %.0f ms: %.2fx, +%.1f MB\n",
                    "", "", med(2, ms), med(0, grown) / std::max(0.1, med(2, grown)), med(5, ms), med(6, ms), med(5, ms) / med(6, ms),
                    med(5, grown));
        std::printf("%10s %8s | a block read at random %.0f ns, %.2f of a lookup before; a lookup now %.0f ns, before %.0f ns\n", "", "",
                    med(7, ms) * 1e6 / lookup_count, med(7, ms) / med(1, ms), med(0, ms) * 1e6 / lookup_count,
                    med(1, ms) * 1e6 / lookup_count);
        std::fflush(stdout);
        fs::remove_all(dir);
    }
    return 0;
}
