// The record writes of one new entry's save at INSURANCE level (advanced,
// insurance and main record, the link from the newest entry, the newest
// entry and the count): through the catalogue change, whole or not at all
// on the device (its journal and syncs: commit_bench sets that against
// SQLite's commit); as plain record writes without that, left with the
// operating system; and, as the floor, the same six writes as pwrite(2)
// calls on files opened once.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "storage/catalogue_files.hpp"
#include "storage/catalogue_names.hpp"
#include "storage/formats.hpp"

namespace {

using namespace velm::storage;

// An empty INSURANCE-level catalogue in a temporary folder, removed after.
class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/velm_save_bench_XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        dir_ = pattern;
        std::string counts(ParameterRecord::length, '\0');
        counts[0] = 5;
        std::ofstream(dir_ / "VELM.PTO", std::ios::binary) << counts;
    }
    ~Folder() { std::filesystem::remove_all(dir_); }
    std::string str() const { return dir_.string(); }

private:
    std::filesystem::path dir_;
};

struct Catalogue {
    Folder folder;
    std::unique_ptr<velm::platform::FileSystem> fs = velm::platform::make_host_file_system(folder.str());
    CatalogueFiles files{*fs};
    Parameters parameters = open_catalogue(files, derive_companion_names("VELM.DAT"));
};

// Saves entry 1, 2, 3, ... one an iteration, each by `save(files, last, n)`.
template <class Save>
void run_saves(benchmark::State& state, Save save) {
    Catalogue c;
    RecordNumber last = 1;
    RecordNumber n = 0;
    for (auto _ : state) {
        save(c.files, last, ++n);
        last = n;
    }
    state.SetItemsProcessed(state.iterations());
}

void save_writes_through_the_change(benchmark::State& state) {
    run_saves(state, [](CatalogueFiles& files, RecordNumber last, RecordNumber n) {
        CatalogueChange change(files);
        change.write(CatalogueFile::advanced, n);
        files.use_insurance_file();
        change.write(CatalogueFile::insurance, n);
        set_new_entry_links(files.main_file().record(), last, n);
        change.write(CatalogueFile::main, n);
        chain_new_entry(files, change, last, n, static_cast<double>(n));
        change.commit();
    });
}

void save_writes_as_plain_record_writes(benchmark::State& state) {
    run_saves(state, [](CatalogueFiles& files, RecordNumber last, RecordNumber n) {
        files.advanced_file().write(n);
        files.use_insurance_file().write(n);
        RecordFile& main = files.main_file();
        set_new_entry_links(main.record(), last, n);
        main.write(n);
        if (last != n) {
            main.read(last);
            main.write(last);
        }
        store_newest_entry(files, n);
        store_entry_count(files, static_cast<double>(n));
    });
}

// The floor: six pwrite(2) calls of the records' sizes.
void save_writes_as_pwrite(benchmark::State& state) {
    Folder folder;
    std::array<int, 4> fds{};
    const char* names[] = {"VELM.DA2", "VELM.DA3", "VELM.DAT", "VELM.PTO"};
    for (int i = 0; i < 4; ++i) fds[i] = ::open((folder.str() + "/" + names[i]).c_str(), O_RDWR | O_CREAT, 0666);
    const std::vector<char> bytes(AdvancedRecord::length, 'x');
    off_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(::pwrite(fds[0], bytes.data(), AdvancedRecord::length, n * AdvancedRecord::length));
        benchmark::DoNotOptimize(::pwrite(fds[1], bytes.data(), InsuranceRecord::length, n * InsuranceRecord::length));
        benchmark::DoNotOptimize(::pwrite(fds[2], bytes.data(), EntryRecord::length, n * EntryRecord::length));
        benchmark::DoNotOptimize(::pwrite(fds[2], bytes.data(), EntryRecord::length, (n > 0 ? n - 1 : 0) * EntryRecord::length));
        benchmark::DoNotOptimize(::pwrite(fds[3], bytes.data(), ParameterRecord::length, 4 * ParameterRecord::length));
        benchmark::DoNotOptimize(::pwrite(fds[3], bytes.data(), ParameterRecord::length, 0));
        ++n;
    }
    for (int fd : fds) ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(save_writes_through_the_change)->Unit(benchmark::kMicrosecond);
BENCHMARK(save_writes_as_plain_record_writes)->Unit(benchmark::kMicrosecond);
BENCHMARK(save_writes_as_pwrite)->Unit(benchmark::kMicrosecond);
