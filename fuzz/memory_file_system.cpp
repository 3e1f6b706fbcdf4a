/*
 * Keeps files as shared byte vectors in a map, under names normalised by key. An opened file
 * shares its vector with the map, so a write shows at once in contents, in snapshot and through
 * other handles, and the bytes outlive a remove while a handle is open. Folders are a separate set
 * of names, tied to files only by prefix. Held locks are a shared set too, and destroying a lock
 * frees its name.
 */
#include "memory_file_system.hpp"

#include <algorithm>
#include <cstring>

#include "errors/failure.hpp"

namespace velm::fuzzing {
namespace {

class MemoryFile final : public platform::File {
public:
    MemoryFile(std::shared_ptr<std::vector<std::byte>> bytes, std::size_t limit) : bytes_(std::move(bytes)), limit_(limit) {}

    // Reads short at the end of the file: with 10 bytes held, 4 asked for at offset 8 give 2, and
    // at offset 10 give 0.
    std::size_t read_at(std::uint64_t offset, std::span<std::byte> out) override {
        if (offset >= bytes_->size()) return 0;
        const std::size_t n = std::min<std::size_t>(out.size(), bytes_->size() - offset);
        std::memcpy(out.data(), bytes_->data() + offset, n);
        return n;
    }
    void write_at(std::uint64_t offset, std::span<const std::byte> data) override {
        // Comparing with limit_ - offset avoids a sum that could overflow; the first test keeps
        // that difference from wrapping. With limit 100 and offset 90, 10 bytes pass and 11 throw
        // before anything changes.
        if (offset > limit_ || data.size() > limit_ - offset) throw Failure{error::disk_full};
        // A write past the end fills the gap with zero bytes.
        if (bytes_->size() < offset + data.size()) bytes_->resize(offset + data.size());
        std::memcpy(bytes_->data() + offset, data.data(), data.size());
    }
    std::uint64_t size() override { return bytes_->size(); }
    // Can also lengthen the file, with zero bytes, up to the limit.
    void truncate(std::uint64_t size) override {
        if (size > limit_) throw Failure{error::disk_full};
        bytes_->resize(size);
    }
    void sync() override {}

private:
    std::shared_ptr<std::vector<std::byte>> bytes_;
    std::size_t limit_;
};

class MemoryLock final : public platform::Lock {
public:
    MemoryLock(std::shared_ptr<std::set<std::string>> held, std::string name) : held_(std::move(held)), name_(std::move(name)) {}
    ~MemoryLock() override { held_->erase(name_); }

private:
    std::shared_ptr<std::set<std::string>> held_;
    std::string name_;
};

}  // namespace

std::unique_ptr<platform::Lock> MemoryFileSystem::try_lock(std::string_view dos_name) {
    const std::string k = key(dos_name);
    if (k.empty()) throw Failure{error::bad_file_name};
    // Creates the file when missing, so a locked name also turns up in exists and snapshot, and
    // stays there after the lock is released.
    contents(k);
    // The name is already held, even if by the same caller: null, not a failure.
    if (!locks_->insert(k).second) return nullptr;
    return std::make_unique<MemoryLock>(locks_, k);
}

void MemoryFileSystem::rename(std::string_view from, std::string_view to) {
    auto it = files_.find(key(from));
    if (it == files_.end()) throw Failure{error::file_not_found};
    // Copies the pointer, not the bytes, so open handles follow the renamed file. Erasing before
    // storing lets a file be renamed to its own name; another file under the new name is replaced.
    auto bytes = it->second;
    files_.erase(it);
    files_[key(to)] = std::move(bytes);
}

// For example, "data/f.ndx " becomes "DATA\F.NDX". Only ASCII letters are raised, and a second
// pass changes nothing.
std::string MemoryFileSystem::key(std::string_view name) {
    std::string k(name);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    for (char& c : k) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == '/') c = '\\';
    }
    return k;
}

bool MemoryFileSystem::make_folder(std::string_view dos_name) {
    const std::string k = key(dos_name);
    if (k.empty()) throw Failure{error::bad_file_name};
    if (files_.count(k)) throw Failure{58};
    return folders_.insert(k).second;
}

std::vector<platform::FolderEntry> MemoryFileSystem::list_folder(std::string_view dos_name) {
    const std::string prefix = key(dos_name) + "\\";
    std::vector<platform::FolderEntry> entries;
    auto add = [&](const std::string& k, bool folder) {
        if (k.rfind(prefix, 0) != 0) return;
        const std::string rest = k.substr(prefix.size());
        // Direct children only: for folder A, A\B is listed and A\B\C is not.
        if (!rest.empty() && rest.find('\\') == std::string::npos) entries.push_back({rest, folder});
    };
    for (const auto& f : files_) add(f.first, false);
    for (const std::string& f : folders_) add(f, true);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return entries;
}

void MemoryFileSystem::remove_folder(std::string_view dos_name) {
    if (!list_folder(dos_name).empty()) throw Failure{error::path_file_access_error};
    folders_.erase(key(dos_name));
}

std::map<std::string, std::vector<std::byte>> MemoryFileSystem::snapshot() const {
    std::map<std::string, std::vector<std::byte>> out;
    // Copies the bytes, so later writes leave the snapshot unchanged.
    for (const auto& [name, bytes] : files_) out.emplace(name, *bytes);
    return out;
}

// The reference gives direct access, without the size limit that MemoryFile applies.
std::vector<std::byte>& MemoryFileSystem::contents(std::string_view name) {
    auto& slot = files_[key(name)];
    if (!slot) slot = std::make_shared<std::vector<std::byte>>();
    return *slot;
}

std::unique_ptr<platform::File> MemoryFileSystem::open(std::string_view dos_name, platform::OpenMode mode) {
    const std::string k = key(dos_name);
    if (k.empty()) throw Failure{error::bad_file_name};
    auto it = files_.find(k);
    if (it == files_.end()) {
        if (mode == platform::OpenMode::existing || mode == platform::OpenMode::read_only)
            throw Failure{error::file_not_found};
        it = files_.emplace(k, std::make_shared<std::vector<std::byte>>()).first;
    }
    // Clears the shared vector in place, so handles opened earlier see the file empty too.
    if (mode == platform::OpenMode::output) it->second->clear();
    return std::make_unique<MemoryFile>(it->second, limit_);
}

}  // namespace velm::fuzzing
