// Reading every record of a 1,000,000-entry main file in order, as the
// searches and listings do, against a plain memcpy of the same bytes; and a
// batch of an import appended as one journaled change, against the same
// bytes written and synced straight.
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
#include "storage/journaled_files.hpp"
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

// A batch of the import (16,384 main records, 3.9 MB) appended to a file of
// a part record, in a folder in memory where one is (syncs cost nothing
// there: what is measured is the work around the writes).
class AppendFolder {
public:
    AppendFolder() {
        char pattern[] = "/dev/shm/velm_bench_XXXXXX";
        char fallback[] = "/tmp/velm_bench_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) made = ::mkdtemp(fallback);
        if (!made) std::abort();
        dir_ = made;
        batch_.resize(16'384 * length);
        for (std::size_t i = 0; i < batch_.size(); ++i) batch_[i] = static_cast<std::byte>('a' + i % 26);
    }
    ~AppendFolder() { std::filesystem::remove_all(dir_); }
    std::string dir() const { return dir_.string(); }
    std::span<const std::byte> batch() const { return batch_; }
    static constexpr std::uint64_t start = 100;  // the file's length before: not a whole sector

private:
    std::filesystem::path dir_;
    std::vector<std::byte> batch_;
};

AppendFolder& append_folder() {
    static AppendFolder folder;
    return folder;
}

void journaled_batch_append(benchmark::State& state) {
    auto host = velm::platform::make_host_file_system(append_folder().dir());
    velm::storage::JournaledFiles files(*host);
    auto file = files.open("APPEND.DAT", velm::platform::OpenMode::update);
    for (auto _ : state) {
        file->truncate(AppendFolder::start);
        velm::storage::Change change(files, "APPEND.JNL");
        file->write_at(AppendFolder::start, append_folder().batch());
        change.commit();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(append_folder().batch().size()));
}

// The anchor: the same cut, write and sync, straight to the file.
void plain_batch_append(benchmark::State& state) {
    auto host = velm::platform::make_host_file_system(append_folder().dir());
    auto file = host->open("PLAIN.DAT", velm::platform::OpenMode::update);
    for (auto _ : state) {
        file->truncate(AppendFolder::start);
        file->write_at(AppendFolder::start, append_folder().batch());
        file->sync_data();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(append_folder().batch().size()));
}

}  // namespace

BENCHMARK(journaled_batch_append)->Unit(benchmark::kMillisecond);
BENCHMARK(plain_batch_append)->Unit(benchmark::kMillisecond);
BENCHMARK(record_file_read_in_order)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpy_per_record)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpy_whole_file)->Unit(benchmark::kMillisecond);
