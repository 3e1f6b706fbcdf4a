#pragma once
// A file system for tests: passes everything to another one, counts the
// operations, and fails the ones it is told to with a chosen error number.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.hpp"

namespace velm::platform {

// A sync counts File::sync and File::sync_data.
enum class FileOp { open, read, write, size, truncate, sync, lock, rename, remove, make_folder, list_folder, remove_folder };
inline constexpr std::size_t file_op_count = 12;

class FaultyFileSystem final : public FileSystem {
public:
    explicit FaultyFileSystem(std::unique_ptr<FileSystem> inner);

    // The n-th operation of this kind from now (1 = the next one) raises
    // Failure{error_number}. With a file name (a DOS name such as "VELM.DA2"),
    // only operations on that file count.
    void fail_nth(FileOp op, int n, int error_number, std::string file_name = {});

    // Every operation of this kind from now raises Failure{error_number},
    // until clear_faults().
    void fail_always(FileOp op, int error_number, std::string file_name = {});

    // The n-th write from now (on that file, when named) puts only its first
    // `bytes` bytes into the file and then raises Failure{error_number}: a
    // write that a full disk cuts short.
    void cut_short_nth(int n, std::size_t bytes, int error_number, std::string file_name = {});

    // A process killed after `n` more writes: those go through, then every
    // write, truncate, rename and remove raises Failure{error_number}, so the
    // files stay as those writes left them (an undo cannot put them back),
    // until clear_faults().
    void stop_after_writes(int n, int error_number);

    void clear_faults();

    // Operations of a kind performed (or attempted) so far.
    int count(FileOp op) const { return counts_[static_cast<std::size_t>(op)]; }

    std::unique_ptr<File> open(std::string_view dos_name, OpenMode mode) override;
    std::unique_ptr<Lock> try_lock(std::string_view dos_name) override;
    // Counts as a lock.
    std::unique_ptr<Lock> hold_saves(std::string_view dos_name, SaveHold kind, std::chrono::milliseconds patience) override;
    // A rename counts against the name it replaces (`to`).
    void rename(std::string_view from, std::string_view to) override;
    void remove(std::string_view dos_name) override;
    // Counts as a sync, against the name given.
    void sync_folder(std::string_view dos_name) override;
    // Counts as an open, against the path's last part in upper case.
    std::unique_ptr<File> open_path(std::string_view host_path, OpenMode mode) override;
    // The same for the other operations on host paths: each counts as its
    // DOS-name twin, against the path's last part in upper case.
    bool make_folder_path(std::string_view host_path) override;
    std::vector<std::string> list_folder_path(std::string_view host_path) override;
    void remove_path(std::string_view host_path) override;
    std::string full_path(std::string_view host_path) override { return inner_->full_path(host_path); }
    // Its writes, syncs and truncates count against the path's last part in
    // upper case, its commit as a rename of it.
    std::unique_ptr<ReplacementFile> replace_path(std::string_view host_path) override;
    // Its open and its operations count against the name SCRATCH.
    std::unique_ptr<File> open_scratch() override;
    std::optional<FileIdentity> identify_path(std::string_view host_path) override { return inner_->identify_path(host_path); }
    bool make_folder(std::string_view dos_name) override;
    std::vector<FolderEntry> list_folder(std::string_view dos_name) override;
    void remove_folder(std::string_view dos_name) override;
    bool exists(std::string_view dos_name) override { return inner_->exists(dos_name); }
    std::optional<FileIdentity> identify(std::string_view dos_name) override { return inner_->identify(dos_name); }
    std::string host_path(std::string_view dos_name) override { return inner_->host_path(dos_name); }
    // The inner file system's, without faults.
    std::unique_ptr<FileSystem> in_folder(std::string_view host_path) override { return inner_->in_folder(host_path); }

    // A write that is to go through in part only: its first `bytes` bytes,
    // then Failure{error_number}.
    struct CutShort {
        std::size_t bytes;
        int error_number;
    };

    // Called by the files it hands out before each operation: throws when a
    // fault is due, or returns the cut of a write that is due to be cut short.
    std::optional<CutShort> before(FileOp op, const std::string& file_key);

private:
    struct Fault {
        FileOp op;
        int remaining;  // 0: every time
        int error_number;
        std::string file_key;  // empty: any file
        std::optional<std::size_t> bytes_through;  // a write cut short after these
    };
    std::string key_for(std::string_view dos_name);
    void add_fault(FileOp op, int remaining, int error_number, const std::string& file_name,
                   std::optional<std::size_t> bytes_through);

    std::unique_ptr<FileSystem> inner_;
    std::vector<Fault> faults_;
    struct Stop {
        int writes_left;
        int error_number;
    };
    std::optional<Stop> stop_;
    std::array<int, file_op_count> counts_{};
};

}  // namespace velm::platform
