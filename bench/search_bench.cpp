// A sequential search through the whole program on a scripted console: the
// scan reads each entry, shows its number on row 1 and polls the keyboard,
// so it should run at the speed of the file, not of the screen. 200,000
// entries in use, none matching (every one examined), and the deleted-entries
// search over the same file (no poll per entry).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/state.hpp"
#include "app/trampoline.hpp"
#include "console/scripted_backend.hpp"
#include "platform/printer.hpp"
#include "program/places.hpp"
#include "storage/record_buffer.hpp"

namespace {

using velm::app::Place;
namespace storage = velm::storage;

constexpr int entry_count = 200'000;

class NoRunner final : public velm::platform::ProgramRunner {
public:
    void replace_with(const std::string&) override {}
};

// A catalogue of entries in use (TYPE "ITEM", value 1) in a temporary folder.
class Catalogue {
public:
    Catalogue() {
        char pattern[] = "/tmp/velm_search_bench_XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        dir_ = pattern;
        storage::RecordBuffer r(storage::EntryRecord::layout);
        for (const storage::FieldSpec& f : storage::EntryRecord::fields)
            if (f.kind == storage::FieldKind::text) r.set_text(f, "");
        r.set_text(storage::EntryRecord::type, "ITEM");
        r.set_text(storage::EntryRecord::value, "1");
        r.set_integer(storage::EntryRecord::status, storage::entry_status::in_use);
        const std::string record(reinterpret_cast<const char*>(r.bytes().data()), r.size());
        std::ofstream dat(dir_ / "VELM.DAT", std::ios::binary);
        for (int i = 0; i < entry_count; ++i) dat << record;
        storage::RecordBuffer p(storage::ParameterRecord::layout);
        p.set_integer(storage::ParameterRecord::level, 1);
        p.set_double_number(storage::ParameterRecord::entry_count, entry_count);
        std::ofstream(dir_ / "VELM.PTO", std::ios::binary)
            .write(reinterpret_cast<const char*>(p.bytes().data()), static_cast<std::streamsize>(p.size()));
    }
    ~Catalogue() { std::filesystem::remove_all(dir_); }
    std::string dir() const { return dir_.string(); }

private:
    std::filesystem::path dir_;
};

Catalogue& catalogue() {
    static Catalogue c;
    return c;
}

// The program at the print/search screen; each run types the keys and goes
// until the program waits for a key the script does not have.
struct Program {
    Program()
        : fs(velm::platform::make_host_file_system(catalogue().dir())),
          app(console, *fs, printer, runner) {
        run(Place::program_start, "3");
    }
    void run(Place from, const std::string& keys) {
        console.type(keys);
        try {
            velm::app::run_trampoline(app, velm::program::place_table(), from);
        } catch (const velm::console::ScriptExhausted&) {
        }
    }
    std::unique_ptr<velm::platform::FileSystem> fs;
    velm::console::ScriptedConsole console;
    velm::platform::RecordingPrinter printer;
    NoRunner runner;
    velm::app::App app;
};

// Criteria typed, the search started; it ends at "NO OTHER MATCHES FOUND",
// and the key after it brings the print/search screen back.
void search(benchmark::State& state, const std::string& keys) {
    Program program;
    for (auto _ : state) program.run(Place::form_loop, keys);
    if (program.app.search.scan_entry != entry_count + 1) state.SkipWithError("the scan did not reach the end");
    state.SetItemsProcessed(state.iterations() * entry_count);
}

void sequential_search_no_match(benchmark::State& state) { search(state, "NOTHING{F6}X"); }
void deleted_entries_search(benchmark::State& state) { search(state, "{F7}X"); }

}  // namespace

BENCHMARK(sequential_search_no_match)->Unit(benchmark::kMillisecond);
BENCHMARK(deleted_entries_search)->Unit(benchmark::kMillisecond);
