#pragma once
// The one seam through which the program touches files. Names are DOS names:
// code page 437 bytes, an optional drive prefix "X:", "\" between folders,
// trailing blanks not part of the name, letters matched without regard to case.
// Every failure is raised as Failure{number} with the program's error number.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velm::platform {

// An open file. Offsets are in bytes from 0.
class File {
public:
    virtual ~File() = default;

    // Reads up to out.size() bytes at offset. Returns how many were read:
    // fewer at the end of the file, 0 at or beyond it. Throws Failure on error.
    virtual std::size_t read_at(std::uint64_t offset, std::span<std::byte> out) = 0;

    // Writes all of data at offset, extending the file when needed. When it
    // returns the bytes are with the operating system (a crash of this program
    // cannot lose them). Throws Failure on error (disk full: 61).
    virtual void write_at(std::uint64_t offset, std::span<const std::byte> data) = 0;

    // Current length in bytes. Throws Failure on error.
    virtual std::uint64_t size() = 0;

    // Cuts or extends the file to size bytes. Throws Failure on error.
    virtual void truncate(std::uint64_t size) = 0;

    // Pushes everything written to the device (fsync). Throws Failure on error.
    virtual void sync() = 0;

    // Pushes the bytes written, and the length, to the device (fdatasync):
    // what a power cut must not take. Throws Failure on error.
    virtual void sync_data() { sync(); }

    // Starts putting what was written on the device without waiting for it,
    // so that the sync_data calls that follow on several files overlap their
    // waits. Never throws; it may do nothing.
    virtual void start_sync() noexcept {}
};

// A file that is to replace another whole: written under a temporary name
// in the folder of the file it replaces, and only at commit pushed to the
// disk and renamed over it in one step. A link of that name is replaced,
// never written through. Until commit succeeds the file it replaces stays as
// it was (a full disk, a failure, a kill); a replacement that goes without
// commit removes its temporary file.
class ReplacementFile : public File {
public:
    // Syncs the file, renames it over the one it replaces and puts the rename
    // on the device. Throws Failure; the older file is then as it was and the
    // temporary file is gone.
    virtual void commit() = 0;
};

// An exclusive advisory lock, held while this object lives. The kernel drops
// it when the process ends, however it ends, so a lock never outlives its
// holder.
class Lock {
public:
    virtual ~Lock() = default;
};

// The two ways of holding a catalogue's save lock (FileSystem::hold_saves).
enum class SaveHold {
    saving,   // alone: while a change is written
    reading,  // shared with other readers: while a job reads the catalogue
};

// Patience that never ends (a save waits for the readers beside it: they
// read for a while and never wait for anything while they hold it).
inline constexpr std::chrono::milliseconds wait_for_ever = std::chrono::milliseconds::max();

enum class OpenMode {
    update,    // read and write; created empty when missing
    existing,  // read and write; a missing file is error 53
    output,    // write; created, or emptied when it exists
    read_only, // read only; a missing file is error 53; only a plain file, opened without
               // waiting: a pipe or a device is error 54, a folder 75
};

// What tells one state of a file from another without reading it: while
// all of it stays the same, the file has not been replaced (device, inode)
// nor written (size, times of the last change in nanoseconds, as fine as
// the file system keeps them).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // the contents
    std::int64_t changed_ns = 0;   // the contents or the file's attributes
    bool operator==(const FileIdentity&) const = default;
};

// One entry of a folder as list_folder gives it.
struct FolderEntry {
    std::string name;  // a DOS name part: code page 437 bytes
    bool folder = false;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens a file by DOS name. A file that the open creates has its name
    // on the device when this returns (a power cut does not take it away).
    // Throws Failure: 64 bad name, 76 missing drive or folder, 53 missing
    // file (OpenMode::existing), 70 no permission, ...
    virtual std::unique_ptr<File> open(std::string_view dos_name, OpenMode mode) = 0;

    // Takes the exclusive lock named by a lock file, without waiting. The file
    // is created empty when missing and never written: only the lock on it
    // counts, so a file left by a killed process blocks nobody. Returns null
    // when another holder has the lock (another process, or another lock
    // object of this one). Throws Failure when the file cannot be opened or
    // made (70 write-protected, 76 missing folder, ...).
    virtual std::unique_ptr<Lock> try_lock(std::string_view dos_name) = 0;

    // The save lock named by a lock file: its first byte, locked as a range
    // of the file, apart from the exclusive lock of try_lock on the same file
    // (one file for both). The window that holds the catalogue lock holds
    // the save lock alone (SaveHold::saving) from the first write of each
    // change to its last; a job that only reads beside it holds it shared
    // (SaveHold::reading) while it reads, and so never sees a change half
    // made. Waits up to `patience` (wait_for_ever: until it is had); returns
    // null when it is not had in time. Like the catalogue lock, the kernel
    // drops it when the process ends, however it ends, so a killed holder
    // blocks nobody. The file is created empty when missing and never
    // written. Throws Failure when it cannot be opened or made. The default,
    // for file systems of one process: a lock that guards nothing.
    virtual std::unique_ptr<Lock> hold_saves(std::string_view dos_name, SaveHold kind, std::chrono::milliseconds patience);

    // Renames `from` to `to` in one step: `to`, when it exists, is replaced
    // atomically, so a reader sees the old file or the new one, never a mix.
    // Both names must lie in one folder. The rename is on the device when this
    // returns. Throws Failure (53 when `from` is missing).
    virtual void rename(std::string_view from, std::string_view to) = 0;

    // Removes a file. A missing file is no error. Throws Failure otherwise.
    // Until its folder is next synced (sync_folder, or a rename, a folder
    // made or a file created there) a power cut may bring the file back.
    virtual void remove(std::string_view dos_name) = 0;

    // Puts the names of the folder that holds `dos_name` (files created,
    // renamed and removed there) on the device. Throws Failure (76 when the
    // folder is missing). A file system that stands in front of another
    // passes it on; the default does nothing (files held in memory).
    virtual void sync_folder(std::string_view dos_name) { (void)dos_name; }

    // Opens a file by a path of the host as a user gave it (a spreadsheet
    // file named on the command line or typed): relative to the working
    // directory (the root) or absolute; each folder and the file found as DOS
    // names are, letters without regard to case (the one in upper case when
    // there are several), when none has the name as given; a new file gets
    // the name as given. Throws Failure like open (64 for an empty path).
    virtual std::unique_ptr<File> open_path(std::string_view host_path, OpenMode mode) = 0;

    // Files by paths of the host, as open_path takes them (for what the
    // program writes where a user names it: a report and its folder).
    // make_folder_path: as make_folder. list_folder_path: the names (UTF-8) of the folder's files
    // and folders, in name order; a missing folder lists nothing.
    // remove_path: as remove. Each throws Failure as its DOS-name twin does;
    // a file system without host paths throws Failure{75} (the default).
    virtual bool make_folder_path(std::string_view host_path);
    virtual std::vector<std::string> list_folder_path(std::string_view host_path);
    virtual void remove_path(std::string_view host_path);
    // The path a host path names for another program (below the root when
    // relative); the path itself by default.
    virtual std::string full_path(std::string_view host_path) { return std::string(host_path); }
    // Starts the replacement of the file at a host path (found as open_path
    // finds it). Throws Failure: 75 when the path names a folder, 54 when it
    // names a pipe, a device or a link to one, 76 when its folder is
    // missing, 70 when the folder cannot be written, ...
    virtual std::unique_ptr<ReplacementFile> replace_path(std::string_view host_path);
    // A file without a name, for scratch data of the program's own (a sort's
    // runs): read and written like any other, and gone when it is closed or
    // the process ends, however it ends. It lies in the host's folder for
    // temporary files ($TMPDIR, else /tmp), apart from the catalogue, so a
    // job that only reads may use it in a folder it cannot write. Throws
    // Failure (the default: 75, no host files).
    virtual std::unique_ptr<File> open_scratch();

    // The identity of the regular file at a host path (found as open_path
    // finds it), links followed; none when there is none. Never throws.
    virtual std::optional<FileIdentity> identify_path(std::string_view host_path) {
        (void)host_path;
        return std::nullopt;
    }

    // Makes a folder by DOS name (its parent must exist: 76 otherwise), in
    // upper case like a new file, and puts it on the device. Returns false,
    // changing nothing, when a folder of that name exists; a file of that
    // name is Failure{58}.
    virtual bool make_folder(std::string_view dos_name) = 0;

    // The entries of a folder by DOS name (the working folder for an empty
    // name), in name order, without "." and "..": each name as a DOS name
    // part (entries whose host names have no code page 437 form are left
    // out). A missing folder lists nothing.
    // Throws Failure when the folder cannot be read.
    virtual std::vector<FolderEntry> list_folder(std::string_view dos_name) = 0;

    // Removes an empty folder. A missing one is no error. Throws Failure
    // otherwise (75 when it is not empty).
    virtual void remove_folder(std::string_view dos_name) = 0;

    // True when the name resolves to an existing regular file. Never throws.
    virtual bool exists(std::string_view dos_name) = 0;

    // The identity of an existing regular file; none when there is no such
    // file, or when this file system cannot tell (the default: a caller
    // then takes the file as changed every time). Never throws.
    virtual std::optional<FileIdentity> identify(std::string_view dos_name) {
        (void)dos_name;
        return std::nullopt;
    }

    // A file system whose working folder is the folder at a host path
    // (relative to this one's, or absolute; found as open_path finds names).
    // Throws Failure{76} when there is no such folder. The default: none.
    virtual std::unique_ptr<FileSystem> in_folder(std::string_view host_path);

    // Host path the name resolves to (an existing entry matched without regard
    // to case, or the upper-case name a new file would get). Throws like open.
    virtual std::string host_path(std::string_view dos_name) = 0;
};

// The file system of the host, with DOS names resolved below `root`
// (the working directory when empty).
std::unique_ptr<FileSystem> make_host_file_system(std::string root = {});

// Maps an errno value to the program's error number (the one table).
int error_number_for_errno(int err);

}  // namespace velm::platform
