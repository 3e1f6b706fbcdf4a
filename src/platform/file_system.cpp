// What every file system has unless it knows better: a replacement held in
// memory and written at commit, for file systems of one process (memory, test
// doubles), where nothing can see it half written.
#include <algorithm>
#include <vector>

#include "errors/failure.hpp"
#include "platform/file_system.hpp"

namespace velm::platform {
namespace {

class BufferedReplacement final : public ReplacementFile {
public:
    BufferedReplacement(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}

    std::size_t read_at(std::uint64_t offset, std::span<std::byte> out) override {
        if (offset >= bytes_.size()) return 0;
        const std::size_t n = std::min<std::size_t>(out.size(), bytes_.size() - offset);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
        return n;
    }
    void write_at(std::uint64_t offset, std::span<const std::byte> data) override {
        if (bytes_.size() < offset + data.size()) bytes_.resize(offset + data.size());
        std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    std::uint64_t size() override { return bytes_.size(); }
    void truncate(std::uint64_t size) override { bytes_.resize(size); }
    void sync() override {}
    void commit() override {
        auto file = fs_.open_path(path_, OpenMode::output);
        file->write_at(0, bytes_);
        file->sync();
    }

private:
    FileSystem& fs_;
    std::string path_;
    std::vector<std::byte> bytes_;
};

// Nothing else can read or write beside a file system of one process.
class NoLock final : public Lock {};

}  // namespace

std::unique_ptr<Lock> FileSystem::hold_saves(std::string_view, SaveHold, std::chrono::milliseconds) {
    return std::make_unique<NoLock>();
}

std::unique_ptr<FileSystem> FileSystem::in_folder(std::string_view) { throw Failure{error::path_not_found}; }

std::unique_ptr<ReplacementFile> FileSystem::replace_path(std::string_view host_path) {
    if (host_path.empty()) throw Failure{error::bad_file_name};
    return std::make_unique<BufferedReplacement>(*this, std::string(host_path));
}

}  // namespace velm::platform
