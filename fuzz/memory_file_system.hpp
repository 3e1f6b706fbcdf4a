#pragma once
// Files held in memory, for the fuzz targets: names matched in upper case,
// no drives; a folder is a name made by make_folder, its files those whose
// names start with it and a backslash (no check that a file's folder
// exists). A file may grow to `limit` bytes; a write past that fails as a
// full disk would (61), so a damaged block number cannot make memory run
// away.
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.hpp"

namespace velm::fuzzing {

class MemoryFileSystem final : public platform::FileSystem {
public:
    explicit MemoryFileSystem(std::size_t limit = 8u << 20) : limit_(limit) {}

    std::vector<std::byte>& contents(std::string_view name);  // created empty when missing
    // Every file and its bytes, by name in upper case: what a target
    // compares before and after.
    std::map<std::string, std::vector<std::byte>> snapshot() const;

    std::unique_ptr<platform::File> open(std::string_view dos_name, platform::OpenMode mode) override;
    std::unique_ptr<platform::Lock> try_lock(std::string_view dos_name) override;
    void rename(std::string_view from, std::string_view to) override;
    void remove(std::string_view dos_name) override { files_.erase(key(dos_name)); }
    void sync_folder(std::string_view) override {}
    std::unique_ptr<platform::File> open_path(std::string_view host_path, platform::OpenMode mode) override {
        return open(host_path, mode);
    }
    bool make_folder(std::string_view dos_name) override;
    std::vector<platform::FolderEntry> list_folder(std::string_view dos_name) override;
    void remove_folder(std::string_view dos_name) override;
    bool exists(std::string_view dos_name) override { return files_.count(key(dos_name)) > 0; }
    std::string host_path(std::string_view dos_name) override { return key(dos_name); }

private:
    static std::string key(std::string_view name);
    std::size_t limit_;
    std::map<std::string, std::shared_ptr<std::vector<std::byte>>> files_;
    std::set<std::string> folders_;
    std::shared_ptr<std::set<std::string>> locks_ = std::make_shared<std::set<std::string>>();
};

}  // namespace velm::fuzzing
