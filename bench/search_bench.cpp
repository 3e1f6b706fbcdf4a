// Searches and listings through the whole program, against what the same
// file costs other readers, over one generated catalogue:
//
//   program_search       NOTHING typed in TYPE, F8: every entry examined
//   program_deleted      F7: every entry looked at, none deleted
//   program_listing      F3 from the first entry to the last, to a report file
//   program_alphabetical F4, F2: every entry in DESCRIPTION order, to a report file
//   program_walk         MAKER 1 typed in SOURCE/MFGR, F6: the indexed walk
//                        over the 11 makers whose keys begin with it (entries
//                        97 apart in the file), to a report file
//   plain_*              a plain C++ scan of the file doing the same (for the
//                        last two: a walk of the index through the index
//                        store, one pread(2) of each record)
//   sqlite_*             SQLite over the same rows (the last two: ORDER BY
//                        through an index on the column)
//   memcpy_floor         read(2) and a memcpy of every record
//
// `search_bench` runs them as Google benchmarks over a catalogue of
// VELM_BENCH_ENTRIES entries (1,000,000 by default) made in /tmp, its
// indexes built and on. Over a catalogue folder of your own, one at a time,
// printing entries/s:
//
//   search_bench --make DIR COUNT [--shuffled]
//                                          makes a catalogue of COUNT entries
//                                          (shuffled: its DESCRIPTIONs in no
//                                          order of the entries)
//   search_bench --run DIR WHAT [--terminal] [--one-by-one]
//   search_bench --keys DIR KEYS [--terminal]
//   search_bench --typed DIR
//
// WHAT is one of the names above without its prefix for the program
// (search, deleted, listing, alphabetical, walk) or with it for the others.
// --keys types KEYS (key-script form, "{F4}", "{ENTER}") at the print/search
// screen and runs until the program waits for another key. --one-by-one has
// the walks and listings read each record as they come to it, as they did
// before they read a batch ahead. --terminal shows the
// program's screen on the terminal it runs in (keys still come from the
// script). --typed is the whole program on the terminal, as velm is, with
// the keys typed at it (by hand or by tmux send-keys); when it ends it
// prints how long each search (F6, F7, F8) took from its start key to "NO
// OTHER MATCHES FOUND".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/state.hpp"
#include "app/trampoline.hpp"
#include "bench_catalogue.hpp"
#include "console/scripted_backend.hpp"
#include "console/terminal_backend.hpp"
#include "platform/printer.hpp"
#include "program/places.hpp"
#include "scan_anchors.hpp"
#include "utility/jobs/index_feature.hpp"
#include "utility/jobs/rebuild.hpp"

namespace {

using velm::app::Place;
namespace console = velm::console;
namespace fs = std::filesystem;

const std::string nothing = "NOTHING";
// The indexed walk's SOURCE/MFGR criterion: the keys MAKER 1 and MAKER 10 to
// MAKER 19 begin with it.
const std::string walked_maker = "MAKER 1";

// The makers of the walk: 11 of every 97 entries.
std::int64_t walk_matches(std::int64_t entries) {
    std::int64_t n = 0;
    for (std::int64_t e = 1; e <= entries; ++e) n += e % 97 == 1 || (e % 97 >= 10 && e % 97 <= 19);
    return n;
}

// The criteria header of the walk's report, as the program writes it at
// COLLECTOR level.
std::vector<std::string> walk_header() {
    return {"LISTING OF ITEMS THAT MATCH THE FOLLOWING:", " ", "            TYPE: ", "     DESCRIPTION: ",
            "     SOURCE/MFGR: " + walked_maker, "     YEAR/PERIOD: ", "            NOTE: ", "           VALUE: ",
            "", "", "", ""};
}

// The DESCRIPTIONs of a made catalogue given again in a random order (a
// catalogue typed in no order of its keys: each batch of an alphabetical
// listing has its records all over the file).
void shuffle_descriptions(const fs::path& dir) {
    namespace s = velm::storage;
    const std::int64_t count = velm::bench::catalogue_entries(dir);
    std::vector<std::int64_t> order(static_cast<std::size_t>(count));
    for (std::int64_t n = 0; n < count; ++n) order[static_cast<std::size_t>(n)] = n + 1;
    std::mt19937_64 rng(20240601);
    std::shuffle(order.begin(), order.end(), rng);
    auto files = velm::platform::make_host_file_system(dir.string());
    auto dat = files->open("VELM.DAT", velm::platform::OpenMode::update);
    s::RecordBuffer r(s::EntryRecord::layout);
    for (std::int64_t n = 1; n <= count; ++n) {
        const std::uint64_t at = static_cast<std::uint64_t>(n - 1) * s::EntryRecord::length;
        (void)dat->read_at(at, r.bytes());
        r.set_text(s::EntryRecord::description, "NUMBER " + std::to_string(order[static_cast<std::size_t>(n - 1)] * 48271 % 2147483647));
        dat->write_at(at, r.bytes());
    }
}

// A made catalogue with its three indexes built and switched on.
void make_indexed_catalogue(const fs::path& dir, std::int64_t count, bool shuffled = false) {
    velm::bench::make_catalogue(dir, count);
    if (shuffled) shuffle_descriptions(dir);
    auto files = velm::platform::make_host_file_system(dir.string());
    if (!velm::utility::rebuild_indexes(*files).ok()) {
        std::fprintf(stderr, "the index rebuild failed\n");
        std::exit(1);
    }
    velm::utility::store_index_flag(*files, true);
}

// The bytes of a report of `entries` entries in the full layout (366 bytes
// each at full field widths) after `header` bytes, with a total line of
// at most 40 bytes after them; -1 when the size fits no such report.
std::int64_t listed_in(const fs::path& report, std::int64_t header) {
    const auto bytes = static_cast<std::int64_t>(fs::file_size(report)) - header;
    const std::int64_t entries = bytes / 366;
    return bytes - entries * 366 > 0 && bytes - entries * 366 <= 40 ? entries : -1;
}

std::int64_t header_bytes(const std::vector<std::string>& lines) {
    std::int64_t n = 0;
    for (const std::string& l : lines) n += static_cast<std::int64_t>(l.size()) + 1;
    return n;
}

class NoRunner final : public velm::platform::ProgramRunner {
public:
    void replace_with(const std::string&) override {}
};

// The terminal shows the screen; the keys come from a script. The terminal
// is polled as the program would poll it, and what it delivers is dropped.
class ScriptOnTerminal final : public console::Backend {
public:
    ScriptOnTerminal() : terminal_(options()) {}
    console::ScriptedBackend& keys() { return keys_; }

    int page_count() const override { return console::page_total; }
    void present(const console::Page& visible, bool waiting) override { terminal_.present(visible, waiting); }
    bool frame_due() override { return terminal_.frame_due(); }
    std::optional<console::KeyEvent> read_key() override {
        (void)terminal_.read_key();
        return keys_.read_key();
    }
    bool input_pending() override { return keys_.input_pending(); }
    bool wait_for_key(std::optional<std::chrono::milliseconds> timeout) override { return keys_.wait_for_key(timeout); }
    void ring_bell() override {}
    void restore() { terminal_.restore(); }

private:
    static console::TerminalOptions options() {
        console::TerminalOptions o;
        o.handle_signals = false;
        return o;
    }
    console::TerminalBackend terminal_;
    console::ScriptedBackend keys_;
};

// The program on a catalogue folder, at the print/search screen.
class Program {
public:
    explicit Program(const fs::path& dir, bool on_terminal = false)
        : fs_(velm::platform::make_host_file_system(dir.string())) {
        console::Console* shown = nullptr;
        if (on_terminal) {
            terminal_ = std::make_unique<ScriptOnTerminal>();
            keys_ = &terminal_->keys();
            terminal_console_ = std::make_unique<console::Console>(*terminal_);
            shown = terminal_console_.get();
        } else {
            scripted_ = std::make_unique<console::ScriptedConsole>();
            keys_ = &scripted_->keyboard();
            shown = scripted_.get();
        }
        keys_->set_spin_guard(false);  // a search over millions of entries polls millions of times
        app_ = std::make_unique<velm::app::App>(*shown, *fs_, printer_, runner_);
        run(Place::program_start, "3");
    }
    ~Program() {
        app_.reset();
        if (terminal_) terminal_->restore();
    }

    // Types the keys and runs until the program waits for a key the script
    // does not have.
    void run(Place from, const std::string& keys) {
        keys_->type(keys);
        try {
            velm::app::run_trampoline(*app_, velm::program::place_table(), from);
        } catch (const console::ScriptExhausted&) {
        }
    }
    const velm::app::App& app() const { return *app_; }
    // The walks and listings read each record when they come to it.
    void read_entry_by_entry() { app_->search.read_ahead_bytes = 0; }
    std::int64_t entry_count() const { return app_->catalogue.entry_count; }

private:
    std::unique_ptr<velm::platform::FileSystem> fs_;
    std::unique_ptr<ScriptOnTerminal> terminal_;
    console::ScriptedBackend* keys_ = nullptr;
    std::unique_ptr<console::Console> terminal_console_;
    std::unique_ptr<console::ScriptedConsole> scripted_;
    velm::platform::RecordingPrinter printer_;
    NoRunner runner_;
    std::unique_ptr<velm::app::App> app_;
};

// One run of each job over a folder: the report file it writes (the one of
// the run before is removed before the time starts, so that no job pays for
// emptying a file of hundreds of megabytes), and the run, which returns the
// entries it examined.
struct Job {
    const char* report;  // null: none
    std::function<std::int64_t(const fs::path& dir, Program* program)> run;
};

void remove_report(const fs::path& dir, const Job& job) {
    if (job.report) fs::remove(dir / job.report);
}

std::int64_t checked(std::int64_t examined, std::int64_t expected, const char* what) {
    if (examined != expected) {
        std::fprintf(stderr, "%s examined %lld entries, not %lld\n", what, static_cast<long long>(examined),
                     static_cast<long long>(expected));
        std::exit(1);
    }
    return examined;
}

const std::map<std::string, Job>& jobs() {
    static const std::map<std::string, Job> table = {
        {"search", {nullptr, [](const fs::path&, Program* p) {
             p->run(Place::form_loop, nothing + "{F8}X");
             return checked(p->app().search.scan_entry - 1, p->entry_count(), "the search");
         }}},
        {"deleted", {nullptr, [](const fs::path&, Program* p) {
             p->run(Place::form_loop, "{F7}X");
             return checked(p->app().search.scan_entry - 1, p->entry_count(), "the deleted-entries search");
         }}},
        {"listing", {"LIST.DOC", [](const fs::path& dir, Program* p) {
             p->run(Place::form_loop, "{F2}{F2}{F2}{F3}1{ENTER}" + std::to_string(p->entry_count()) + "{ENTER}LIST{ENTER}X");
             // Five lines an entry: 366 bytes with the fields at their full widths.
             const auto bytes = static_cast<std::int64_t>(fs::file_size(dir / "LIST.DOC"));
             return checked(bytes % 366 == 0 ? bytes / 366 : -1, p->entry_count(), "the listing");
         }}},
        {"alphabetical", {"ALPHA.DOC", [](const fs::path& dir, Program* p) {
             p->run(Place::form_loop, "{F2}{F2}{F2}{F4}ALPHA{ENTER}{F2}X");
             return checked(listed_in(dir / "ALPHA.DOC", 38), p->entry_count(), "the alphabetical listing");
         }}},
        {"walk", {"WALK.DOC", [](const fs::path& dir, Program* p) {
             p->run(Place::form_loop, "{F2}{F2}{F2}{ENTER}{ENTER}" + walked_maker + "{F6}WALK{ENTER}{ESC}X");
             return checked(listed_in(dir / "WALK.DOC", header_bytes(walk_header())), walk_matches(p->entry_count()),
                            "the indexed walk");
         }}},
        {"plain_search", {nullptr, [](const fs::path& dir, Program*) {
             std::int64_t matches = 0;
             return velm::bench::plain_search(dir / "VELM.DAT", nothing, matches);
         }}},
        {"plain_deleted", {nullptr, [](const fs::path& dir, Program*) {
             std::int64_t matches = 0;
             return velm::bench::plain_deleted(dir / "VELM.DAT", matches);
         }}},
        {"plain_listing", {"PLAIN.DOC", [](const fs::path& dir, Program*) {
             return velm::bench::plain_listing(dir / "VELM.DAT", dir / "PLAIN.DOC");
         }}},
        {"plain_alphabetical", {"PLAIN_ALPHA.DOC", [](const fs::path& dir, Program*) {
             return velm::bench::plain_alphabetical(dir, "VELMXX02", dir / "PLAIN_ALPHA.DOC");
         }}},
        {"plain_walk", {"PLAIN_WALK.DOC", [](const fs::path& dir, Program*) {
             velm::bench::plain_walk(dir, "VELMXX03", velm::storage::EntryRecord::source_mfgr, walked_maker, walk_header(),
                                     dir / "PLAIN_WALK.DOC");
             return walk_matches(velm::bench::catalogue_entries(dir));
         }}},
        {"memcpy_floor", {nullptr, [](const fs::path& dir, Program*) { return velm::bench::memcpy_floor(dir / "VELM.DAT"); }}},
        {"sqlite_search", {nullptr, [](const fs::path& dir, Program*) {
             velm::bench::SqliteCatalogue db(dir);
             (void)db.search(nothing);
             return velm::bench::catalogue_entries(dir);
         }}},
        {"sqlite_deleted", {nullptr, [](const fs::path& dir, Program*) {
             velm::bench::SqliteCatalogue db(dir);
             (void)db.deleted();
             return velm::bench::catalogue_entries(dir);
         }}},
        {"sqlite_listing", {"SQLITE.DOC", [](const fs::path& dir, Program*) {
             velm::bench::SqliteCatalogue db(dir);
             return db.listing(1, velm::bench::catalogue_entries(dir), dir / "SQLITE.DOC");
         }}},
        {"sqlite_alphabetical", {"SQLITE_ALPHA.DOC", [](const fs::path& dir, Program*) {
             velm::bench::SqliteCatalogue db(dir);
             return db.alphabetical(dir / "SQLITE_ALPHA.DOC");
         }}},
        {"sqlite_walk", {"SQLITE_WALK.DOC", [](const fs::path& dir, Program*) {
             velm::bench::SqliteCatalogue db(dir);
             return db.walk(walked_maker, walk_header(), dir / "SQLITE_WALK.DOC");
         }}},
    };
    return table;
}

const std::vector<std::string> program_jobs{"search", "deleted", "listing", "alphabetical", "walk"};

bool is_program_job(const std::string& name) {
    return std::find(program_jobs.begin(), program_jobs.end(), name) != program_jobs.end();
}

// --- Google benchmarks over a generated catalogue -------------------------------

class GeneratedCatalogue {
public:
    GeneratedCatalogue() {
        const char* env = std::getenv("VELM_BENCH_ENTRIES");
        const std::int64_t count = env ? std::atoll(env) : 1'000'000;
        char pattern[] = "/tmp/velm_search_bench_XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        dir_ = pattern;
        make_indexed_catalogue(dir_, count);
        velm::bench::SqliteCatalogue make_db(dir_);
    }
    ~GeneratedCatalogue() { fs::remove_all(dir_); }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

GeneratedCatalogue& catalogue() {
    static GeneratedCatalogue c;
    return c;
}

void run_job(benchmark::State& state, const std::string& name) {
    const fs::path& dir = catalogue().dir();
    std::unique_ptr<Program> program;
    if (is_program_job(name)) program = std::make_unique<Program>(dir);
    const Job& job = jobs().at(name);
    std::int64_t examined = 0;
    for (auto _ : state) {
        state.PauseTiming();
        remove_report(dir, job);
        state.ResumeTiming();
        examined += job.run(dir, program.get());
    }
    state.SetItemsProcessed(examined);
}

// The console reporter, keeping each benchmark's time per iteration so that
// the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With --benchmark_repetitions the median of the repetitions (best
        // with --benchmark_enable_random_interleaving=true on a busy machine).
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration ? !seconds_.count(r.run_name.function_name) : r.aggregate_name == "median")
                seconds_[r.run_name.function_name] = r.GetAdjustedRealTime() / 1e3;  // reported in ms
        ConsoleReporter::ReportRuns(runs);
    }
    void print_ratios() const {
        std::printf("\nthe program against the others (times, same file, same run):\n");
        for (const std::string& job : program_jobs) {
            const double program = time_of("program_" + job);
            const double plain = time_of("plain_" + job);
            const double sqlite = time_of("sqlite_" + job);
            const double floor = time_of("memcpy_floor");
            if (program <= 0) continue;
            const bool walks = job == "alphabetical" || job == "walk";
            std::printf("  %-12s %.2fx the plain %s, SQLite %.2fx the program", job.c_str(), program / plain,
                        walks ? "walk" : "scan", sqlite / program);
            // The reports are written at 366 bytes an entry: no floor of reading.
            if (job == "search" || job == "deleted") std::printf(", %.2fx the memcpy floor", program / floor);
            std::printf("\n");
        }
    }

private:
    double time_of(const std::string& name) const {
        const auto found = seconds_.find(name);
        return found == seconds_.end() ? 0 : found->second;
    }
    std::map<std::string, double> seconds_;
};

void register_benchmarks() {
    for (const auto& [name, job] : jobs()) {
        const std::string title = is_program_job(name) ? "program_" + name : name;
        benchmark::RegisterBenchmark(title.c_str(), [name = name](benchmark::State& s) { run_job(s, name); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
}

// --- the program on the terminal, keys typed -------------------------------------

struct TypedTiming {
    static inline velm::app::PlaceTable original{};
    static inline std::chrono::steady_clock::time_point start{};
    static inline std::vector<std::pair<std::int64_t, double>> searches;  // entries examined, seconds
};

template <Place P>
Place timed_start(velm::app::App& app) {
    TypedTiming::start = std::chrono::steady_clock::now();
    return TypedTiming::original[static_cast<std::size_t>(P)](app);
}

Place timed_end(velm::app::App& app) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - TypedTiming::start;
    TypedTiming::searches.emplace_back(app.search.scan_entry - 1, took.count());
    return TypedTiming::original[static_cast<std::size_t>(Place::end_of_search)](app);
}

int run_typed(const fs::path& dir) {
    TypedTiming::original = velm::program::place_table();
    velm::app::PlaceTable places = TypedTiming::original;
    places[static_cast<std::size_t>(Place::start_search)] = timed_start<Place::start_search>;
    places[static_cast<std::size_t>(Place::start_non_indexed_search)] = timed_start<Place::start_non_indexed_search>;
    places[static_cast<std::size_t>(Place::find_deleted)] = timed_start<Place::find_deleted>;
    places[static_cast<std::size_t>(Place::end_of_search)] = timed_end;
    {
        auto files = velm::platform::make_host_file_system(dir.string());
        console::TerminalBackend terminal;
        console::Console screen(terminal);
        velm::platform::RecordingPrinter printer;
        NoRunner runner;
        velm::app::App app(screen, *files, printer, runner);
        velm::app::run_trampoline(app, places, Place::program_start);
    }
    for (const auto& [entries, seconds] : TypedTiming::searches)
        std::printf("search (typed at the terminal): %lld entries in %.6f s: %.2f M entries/s\n",
                    static_cast<long long>(entries), seconds, static_cast<double>(entries) / seconds / 1e6);
    return 0;
}

// --- one job over a folder of one's own -------------------------------------------

// Keys typed at the print/search screen of a folder's catalogue, with the
// time until the program waits for a key the script does not have.
int run_keys(const fs::path& dir, const std::string& keys, bool on_terminal) {
    Program program(dir, on_terminal);
    const auto start = std::chrono::steady_clock::now();
    program.run(Place::form_loop, keys);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("keys%s: %.6f s\n", on_terminal ? " (terminal)" : "", took.count());
    return 0;
}

int run_once(const fs::path& dir, const std::string& name, bool on_terminal, bool one_by_one) {
    const auto found = jobs().find(name);
    if (found == jobs().end()) {
        std::fprintf(stderr, "unknown job %s\n", name.c_str());
        return 2;
    }
    std::unique_ptr<Program> program;
    if (is_program_job(name)) program = std::make_unique<Program>(dir, on_terminal);
    if (program && one_by_one) program->read_entry_by_entry();
    remove_report(dir, found->second);
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t examined = found->second.run(dir, program.get());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    program.reset();
    std::printf("%s%s%s: %lld entries in %.6f s: %.2f M entries/s\n", name.c_str(), on_terminal ? " (terminal)" : "",
                one_by_one ? " (one by one)" : "",
                static_cast<long long>(examined), took.count(), static_cast<double>(examined) / took.count() / 1e6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--make") == 0) {
        make_indexed_catalogue(argv[2], std::atoll(argv[3]), argc >= 5 && std::strcmp(argv[4], "--shuffled") == 0);
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--keys") == 0)
        return run_keys(argv[2], argv[3], argc >= 5 && std::strcmp(argv[4], "--terminal") == 0);
    if (argc >= 3 && std::strcmp(argv[1], "--typed") == 0) return run_typed(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "--run") == 0) {
        bool on_terminal = false;
        bool one_by_one = false;
        for (int i = 4; i < argc; ++i) {
            on_terminal |= std::strcmp(argv[i], "--terminal") == 0;
            one_by_one |= std::strcmp(argv[i], "--one-by-one") == 0;
        }
        return run_once(argv[2], argv[3], on_terminal, one_by_one);
    }
    register_benchmarks();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
