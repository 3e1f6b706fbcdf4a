// Reading every record of a 1,000,000-entry main file in order, as the
// searches and listings do, against a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/file_system.hpp"
#include "storage/formats.hpp"
#include "storage/record_file.hpp"

namespace {

using velm::storage::EntryRecord;
using velm::storage::RecordFile;
using velm::storage::RecordNumber;

constexpr RecordNumber entry_count = 1'000'000;
constexpr std::size_t length = EntryRecord::length;

// The main file in a temporary folder, made once and removed at exit.
class MainFile {
public:
    MainFile() {
        char pattern[] = "/tmp/velm_bench_XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        dir_ = pattern;
        bytes_.resize(entry_count * length);
        for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<char>('A' + i % 26);
        std::ofstream(dir_ / "BENCH.DAT", std::ios::binary).write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    }
    ~MainFile() { std::filesystem::remove_all(dir_); }
    std::string dir() const { return dir_.string(); }
    const std::vector<char>& bytes() const { return bytes_; }

private:
    std::filesystem::path dir_;
    std::vector<char> bytes_;  // the same bytes in memory, for the memcpy
};

MainFile& main_file() {
    static MainFile file;
    return file;
}

void record_file_read_in_order(benchmark::State& state) {
    auto fs = velm::platform::make_host_file_system(main_file().dir());
    for (auto _ : state) {
        RecordFile file(*fs, "BENCH.DAT", EntryRecord::layout);
        for (RecordNumber n = 1; n <= entry_count; ++n) {
            file.read(n);
            benchmark::DoNotOptimize(file.record().bytes().data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * entry_count);
    state.SetBytesProcessed(state.iterations() * entry_count * static_cast<std::int64_t>(length));
}

// The floor: the same bytes, already in memory, copied record by record
// into one record buffer.
void memcpy_per_record(benchmark::State& state) {
    const std::vector<char>& src = main_file().bytes();
    std::vector<char> record(length);
    for (auto _ : state) {
        for (std::size_t off = 0; off < src.size(); off += length) {
            std::memcpy(record.data(), src.data() + off, length);
            benchmark::DoNotOptimize(record.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * entry_count);
    state.SetBytesProcessed(state.iterations() * entry_count * static_cast<std::int64_t>(length));
}

// One memcpy of all 236 MB.
void memcpy_whole_file(benchmark::State& state) {
    const std::vector<char>& src = main_file().bytes();
    std::vector<char> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * entry_count);
    state.SetBytesProcessed(state.iterations() * entry_count * static_cast<std::int64_t>(length));
}

}  // namespace

BENCHMARK(record_file_read_in_order)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpy_per_record)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpy_whole_file)->Unit(benchmark::kMillisecond);
