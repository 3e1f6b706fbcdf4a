// The index store at scale: 1,000,000 random 40-byte keys in an .NDX file
// (the compact layout numbers at most 65,535 blocks, so it gets 400,000):
// inserts one by one through the file (every changed block written before
// the call returns), a mode-0 seek of every key, a full forward walk,
// 100,000 deletes, and the sorted one-pass build. Files live in a temporary
// folder on the machine's disk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <unistd.h>

#include "index/index_build.hpp"
#include "index/index_store.hpp"
#include "platform/file_system.hpp"

namespace {

using namespace velm::index;

constexpr std::size_t ndx_count = 1'000'000;
// Kept below the .NDX count because of the compact layout's block limit; a larger number must
// still fit it at 40 bytes a key.
constexpr std::size_t compact_count = 400'000;
constexpr std::size_t delete_count = 100'000;

// The keys and orders shared by the benchmarks of one size. It must not change once made, since
// the index files on disk are checked against it.
struct Workload {
    std::vector<IndexEntry> entries;  // in the order they are inserted
    std::vector<std::size_t> seek_order;
    std::string seek_keys;  // the keys in seek order, back to back, so the loop reads memory in order
};

// Made at the first call for a size and kept until the program ends. Map nodes do not move, so a
// reference stays valid when the other size is added. Both sizes start from the same seed, so the
// 400,000 keys equal the first 400,000 of the larger set.
const Workload& workload(std::size_t n) {
    static std::map<std::size_t, Workload> made;
    auto [it, fresh] = made.try_emplace(n);
    if (fresh) {
        std::mt19937_64 rng(42);
        // Drawn as int because the standard distribution does not accept char as its type.
        std::uniform_int_distribution<int> letter('A', 'Z');
        it->second.entries.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::string key(40, ' ');
            for (char& c : key) c = static_cast<char>(letter(rng));
            // Record numbers run from 1 to 65535 and start again: i = 65534 gives 65535 and i =
            // 65535 gives 1. Entries can therefore share a number, and a delete names its entry by
            // key and number together.
            it->second.entries[i] = {std::move(key), static_cast<std::int64_t>(i % 65535 + 1)};
        }
        it->second.seek_order.resize(n);
        for (std::size_t i = 0; i < n; ++i) it->second.seek_order[i] = i;
        // The shuffle goes on with the generator that made the keys, so seek order bears no
        // relation to insert order.
        std::shuffle(it->second.seek_order.begin(), it->second.seek_order.end(), rng);
        for (std::size_t i : it->second.seek_order) it->second.seek_keys += it->second.entries[i].key;
    }
    return it->second;
}

// Holds the index files of one run; the process id in its name keeps runs side by side apart.
class Folder {
public:
    Folder() : path_(std::filesystem::temp_directory_path() / ("velm-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
        files_ = velm::platform::make_host_file_system(path_.string());
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    velm::platform::FileSystem& files() { return *files_; }
    std::uint64_t size_of(const std::string& name) { return std::filesystem::file_size(path_ / name); }

private:
    std::filesystem::path path_;
    std::unique_ptr<velm::platform::FileSystem> files_;
};

// One folder for the whole run, made at first use and removed at exit, so a file written by one
// benchmark is there for the next.
Folder& folder() {
    static Folder f;
    return f;
}

Layout layout_of(const benchmark::State& state) { return state.range(0) == 0 ? Layout::ndx : Layout::compact; }
std::size_t count_of(Layout layout) { return layout == Layout::ndx ? ndx_count : compact_count; }
std::string name_of(Layout layout) { return layout == Layout::ndx ? "BENCH_N.NDX" : "BENCH_C.NDX"; }

// Works on a copy, as the workload must keep its insert order. The stable sort leaves equal keys
// in the order they were inserted.
std::vector<IndexEntry> sorted(const Workload& w) {
    std::vector<IndexEntry> s = w.entries;
    std::stable_sort(s.begin(), s.end(), [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; });
    return s;
}

// The file the inserts made; built when they were not run.
void ensure_file(Layout layout) {
    // Must spell the same path as Folder's constructor. A file found here is used as it stands,
    // including whatever an earlier benchmark did to it.
    if (std::filesystem::exists(std::filesystem::temp_directory_path() / ("velm-bench-" + std::to_string(::getpid())) / name_of(layout)))
        return;
    // The one-pass build takes its entries in key order.
    const auto s = sorted(workload(count_of(layout)));
    build_index(folder().files(), name_of(layout), {layout, 40, "TYPE", false}, s);
}

// The store with the benchmark file of a layout open.
struct OpenIndex {
    explicit OpenIndex(Layout layout) {
        // The file has to exist before index_open, so this comes first. Each OpenIndex has a store
        // of its own, which is how a cold pass starts without cached blocks.
        ensure_file(layout);
        store.index_open(h, name_of(layout));
    }
    IndexStore store{folder().files()};
    Handle h = 0;
};

// items is the work of one iteration and is not multiplied by the iteration count, which holds
// because the benchmarks run once. The entries counter is the full count of the layout, after
// deletes too.
void report(benchmark::State& state, Layout layout, std::size_t items) {
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
    state.counters["file_MiB"] = static_cast<double>(folder().size_of(name_of(layout))) / (1 << 20);
    state.counters["entries"] = static_cast<double>(count_of(layout));
}

void BM_Insert(benchmark::State& state) {
    const Layout layout = layout_of(state);
    const Workload& w = workload(count_of(layout));
    for (auto _ : state) {
        // Starts from an empty index, so creating and opening the file fall within the measured
        // time along with the inserts.
        if (create_index(folder().files(), name_of(layout), {layout, 40, "TYPE", false}) != 0) state.SkipWithError("create");
        IndexStore store(folder().files());
        Handle h = 0;
        store.index_open(h, name_of(layout));
        for (const IndexEntry& e : w.entries)
            if (store.index_insert(h, e.key, e.record) != 0) {
                state.SkipWithError("insert failed");
                break;
            }
    }
    report(state, layout, w.entries.size());
}

void BM_Seek(benchmark::State& state) {
    const Layout layout = layout_of(state);
    const Workload& w = workload(count_of(layout));
    OpenIndex open(layout);
    IndexStore& store = open.store;
    const Handle h = open.h;
    std::string key;
    std::int64_t record = 0;
    auto seek_all = [&] {
        std::size_t found = 0;
        // Every 40 bytes of seek_keys are one key; assign reuses the string's storage, so the loop
        // does not allocate for each key.
        for (std::size_t at = 0; at < w.seek_keys.size(); at += 40) {
            key.assign(w.seek_keys, at, 40);
            found += store.index_seek(h, key, record, 0) == 0;
        }
        // Needs a file with all its entries, so seeks must run before BM_Delete shortens it.
        if (found != w.entries.size()) state.SkipWithError("a key was not found");
    };
    // The untimed pass fills the cache for the warm case.
    if (state.range(1) == 1) seek_all();
    for (auto _ : state) seek_all();
    report(state, layout, w.entries.size());
}

// range(1) of seeks and walks: 0 the first pass after opening (blocks read
// from the file), 1 a pass over blocks already in the cache.
void BM_Walk(benchmark::State& state) {
    const Layout layout = layout_of(state);
    OpenIndex open(layout);
    IndexStore& store = open.store;
    const Handle h = open.h;
    std::string key;
    std::int64_t record = 0;
    std::size_t walked = 0;
    auto walk = [&] {
        walked = 0;
        // Mode -2 goes to the first entry and mode 1 to the next; the walk ends at the first
        // result other than 0.
        for (int rc = store.index_seek(h, key, record, -2); rc == 0; rc = store.index_seek(h, key, record, 1)) ++walked;
    };
    if (state.range(1) == 1) walk();
    for (auto _ : state) walk();
    // The count is reset at the start of each pass, so this checks the last one against the full
    // file.
    if (walked != count_of(layout)) state.SkipWithError("walk count");
    report(state, layout, walked);
}

void BM_Delete(benchmark::State& state) {
    const Layout layout = layout_of(state);
    const Workload& w = workload(count_of(layout));
    OpenIndex open(layout);
    IndexStore& store = open.store;
    const Handle h = open.h;
    for (auto _ : state) {
        // The first 100,000 places of the shuffled order pick entries scattered over the key
        // range. A second iteration would look for entries already gone, so this can run only once
        // per file.
        for (std::size_t k = 0; k < delete_count; ++k) {
            const IndexEntry& e = w.entries[w.seek_order[k]];
            if (store.index_delete(h, e.key, e.record) != 0) {
                state.SkipWithError("delete failed");
                break;
            }
        }
    }
    report(state, layout, delete_count);
}

void BM_SortedBuild(benchmark::State& state) {
    const Layout layout = layout_of(state);
    // Sorted before the timed loop, so the figure is the build alone.
    const auto s = sorted(workload(count_of(layout)));
    for (auto _ : state) {
        // A name of its own keeps the files used by the other benchmarks untouched; for that
        // reason the counters are set here and not through report.
        if (build_index(folder().files(), "BUILT.NDX", {layout, 40, "TYPE", false}, s) != 0) state.SkipWithError("build");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(s.size()));
    state.counters["file_MiB"] = static_cast<double>(folder().size_of("BUILT.NDX")) / (1 << 20);
    state.counters["entries"] = static_cast<double>(s.size());
}

// Argument 0 is the .NDX layout and 1 the compact one. The single iteration is part of the
// measurement: inserts and deletes change the file they work on.
void layouts(benchmark::internal::Benchmark* b) {
    b->ArgName("compact")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
}
// With more than one iteration, a cold case would be mostly passes over cached blocks.
void layouts_cold_warm(benchmark::internal::Benchmark* b) {
    b->ArgNames({"compact", "warm"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}

// The order matters, as benchmarks run in the order registered: inserts make the files, seeks and
// walks need them whole, and deletes come after.
BENCHMARK(BM_Insert)->Apply(layouts);
BENCHMARK(BM_Seek)->Apply(layouts_cold_warm);
BENCHMARK(BM_Walk)->Apply(layouts_cold_warm);
BENCHMARK(BM_Delete)->Apply(layouts);
BENCHMARK(BM_SortedBuild)->Apply(layouts);

}  // namespace

BENCHMARK_MAIN();
