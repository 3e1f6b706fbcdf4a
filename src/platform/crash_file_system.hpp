#pragma once
// A file system for tests that can tell what a power cut at any moment
// would have left: it passes everything to the host's files below a folder
// and records every change and every sync (as a file system that keeps
// unsynced writes in memory would see them). For a moment of the record and
// a choice of what the cut took, crash_state() gives the folder's files:
//   - bytes synced (File::sync, sync_data) before the moment are there;
//   - each write not yet synced is dropped, kept, or torn at 512-byte
//     sectors (some of its sectors kept), as the choice says; a cut of the
//     length not yet synced is dropped or kept;
//   - a file created by open is there (open puts new names on the device),
//     and so is a rename, at once (rename syncs its folder); a remove not
//     yet made lasting by a sync of its folder (sync_folder, a rename, a
//     file or folder made there) may be undone.
// In the manner of the fault-injection environments of embedded databases.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/file_system.hpp"

namespace velm::platform {

// What a cut does with the changes not yet on the device.
enum class CutChoice { drop_all, keep_all, mixed };

class CrashFileSystem final : public FileSystem {
public:
    // Over the host's files below `root`; what is there now is taken as on
    // the device.
    explicit CrashFileSystem(std::string root);

    // Operations recorded so far (a moment is a number of them).
    std::size_t moments() const { return ops_.size(); }

    // Files below the root (relative paths) as a cut after `moment`
    // operations leaves them. `mixed` draws each change's fate from `rng`.
    using Files = std::map<std::string, std::string>;
    Files crash_state(std::size_t moment, CutChoice choice, std::mt19937_64& rng) const;

    // Called after every sync and every rename, when what the files hold
    // now may be what a cut keeps: with the moment.
    void on_lasting(std::function<void(std::size_t moment)> observer) { lasting_ = std::move(observer); }

    std::unique_ptr<File> open(std::string_view dos_name, OpenMode mode) override;
    std::unique_ptr<Lock> try_lock(std::string_view dos_name) override { return inner_->try_lock(dos_name); }
    std::unique_ptr<Lock> hold_saves(std::string_view dos_name, SaveHold kind, std::chrono::milliseconds patience) override {
        return inner_->hold_saves(dos_name, kind, patience);
    }
    // Files written whole and renamed over their targets (exports): not
    // recorded, they are none of a catalogue's.
    std::unique_ptr<ReplacementFile> replace_path(std::string_view host_path) override { return inner_->replace_path(host_path); }
    // Scratch data, gone with the process anyway: not recorded either.
    std::unique_ptr<File> open_scratch() override { return inner_->open_scratch(); }
    std::optional<FileIdentity> identify_path(std::string_view host_path) override { return inner_->identify_path(host_path); }
    void rename(std::string_view from, std::string_view to) override;
    void remove(std::string_view dos_name) override;
    void sync_folder(std::string_view dos_name) override;
    std::unique_ptr<File> open_path(std::string_view host_path, OpenMode mode) override;
    bool make_folder(std::string_view dos_name) override;
    std::vector<FolderEntry> list_folder(std::string_view dos_name) override { return inner_->list_folder(dos_name); }
    void remove_folder(std::string_view dos_name) override;
    bool exists(std::string_view dos_name) override { return inner_->exists(dos_name); }
    std::optional<FileIdentity> identify(std::string_view dos_name) override { return inner_->identify(dos_name); }
    std::string host_path(std::string_view dos_name) override { return inner_->host_path(dos_name); }

    // For its files: what they did.
    enum class Kind { create, write, cut, sync, rename, remove, sync_folder };
    struct Op {
        Kind kind;
        int file = 0;                   // create, write, cut, sync: the file's number
        std::string path, to;           // create, rename (path to `to`), remove, sync_folder (a folder)
        std::uint64_t offset = 0;       // write: where; cut: the length
        std::string bytes;              // write
    };
    void record(Op op);
    int file_at(const std::string& path);

private:
    std::unique_ptr<File> track(const std::string& path, std::unique_ptr<File> inner, bool created, bool emptied);
    std::string relative(const std::string& host) const;

    std::string root_;
    std::unique_ptr<FileSystem> inner_;
    std::map<std::string, std::string> base_;  // relative path -> bytes at the start
    std::map<std::string, int> names_;         // relative path -> file number, as the files stand
    int next_file_ = 0;
    std::vector<Op> ops_;
    std::function<void(std::size_t)> lasting_;
};

}  // namespace velm::platform
