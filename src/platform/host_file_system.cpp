// The host's files behind the DOS-name seam: POSIX calls, errno mapped once.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "errors/failure.hpp"
#include "platform/dos_names.hpp"
#include "platform/file_system.hpp"
#include "platform/stop_signals.hpp"

namespace velm::platform {

// Linear search for the errno, with device_io_error for whatever the table lacks: EBADF, for
// example, is not listed and comes out as device_io_error. Every failed system call that this file
// reports goes through here by way of raise_errno, so a new row changes the error number for all
// of them.
int error_number_for_errno(int err) {
    struct Mapping {
        int err;
        int number;
    };
    static constexpr Mapping table[] = {
        {ENOENT, error::file_not_found},
        {ENOTDIR, error::path_not_found},
        {ELOOP, error::path_not_found},
        {EACCES, error::permission_denied},
        {EPERM, error::permission_denied},
        {EROFS, error::permission_denied},
        {ETXTBSY, error::permission_denied},
        {ENOSPC, error::disk_full},
        {EDQUOT, error::disk_full},
        {EFBIG, error::disk_full},
        {EMFILE, error::too_many_files},
        {ENFILE, error::too_many_files},
        {EIO, error::disk_media_error},
        {ENXIO, error::disk_not_ready},
        {ENODEV, error::disk_not_ready},
        {ENOMEDIUM, error::disk_not_ready},
        {ENAMETOOLONG, error::bad_file_name},
        {EILSEQ, error::bad_file_name},
        {EINVAL, error::bad_file_name},
        {EISDIR, error::path_file_access_error},
        {EBUSY, error::path_file_access_error},
        {ENOTEMPTY, error::path_file_access_error},
        {ESPIPE, error::bad_file_mode},  // a pipe where a file that can be read anywhere is wanted
        {EAGAIN, error::path_file_access_error},
        {EEXIST, 58},  // file already exists
        {ENOMEM, 7},   // out of memory
    };
    for (auto m : table)
        if (m.err == err) return m.number;
    return error::device_io_error;
}

// These four are the base class's answers for a file system without host paths or scratch files: a
// refusal by exception. HostFileSystem overrides all four.
bool FileSystem::make_folder_path(std::string_view) { throw Failure{error::path_file_access_error}; }
std::vector<std::string> FileSystem::list_folder_path(std::string_view) { throw Failure{error::path_file_access_error}; }
void FileSystem::remove_path(std::string_view) { throw Failure{error::path_file_access_error}; }
std::unique_ptr<File> FileSystem::open_scratch() { throw Failure{error::path_file_access_error}; }

namespace {

// The errno value is passed in, not read here, so a caller that must close a descriptor first can
// save it before close overwrites it.
[[noreturn]] void raise_errno(int err) { throw Failure{error_number_for_errno(err)}; }

// Owns one descriptor and closes it on destruction. Copying is deleted because two owners would
// close the same number twice, and the second close could hit an unrelated file opened since.
class HostFile final : public File {
public:
    explicit HostFile(int fd) : fd_(fd) {}
    ~HostFile() override { ::close(fd_); }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    // Returns fewer bytes than asked when the file ends first. With a 10-byte file, offset 8 and a
    // 4-byte span, the first pread gives 2, the next gives 0, and 2 is returned. The offset
    // travels with each call, so no file position is shared between reads and writes.
    std::size_t read_at(std::uint64_t offset, std::span<std::byte> out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                // A signal came before any byte moved; the same range is asked for again.
                if (errno == EINTR) continue;
                raise_errno(errno);
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    // Writes all of the data or throws. A throw can leave the first part already written, since
    // pwrite may accept less than it was given and the loop then carries on from there.
    void write_at(std::uint64_t offset, std::span<const std::byte> data) override {
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                raise_errno(errno);
            }
            // A write that makes no progress without an error would loop for ever, so it is
            // reported as a full disk.
            if (n == 0) raise_errno(ENOSPC);
            done += static_cast<std::size_t>(n);
        }
    }

    std::uint64_t size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) raise_errno(errno);
        return static_cast<std::uint64_t>(st.st_size);
    }

    // Works in both directions: a size beyond the present end extends the file with zero bytes.
    void truncate(std::uint64_t size) override {
        while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
            if (errno != EINTR) raise_errno(errno);
        }
    }

    void sync() override {
        // EINVAL is what fsync gives for a descriptor that cannot be synced, such as some special
        // files; there is nothing to wait for then, so it counts as success. The same holds for
        // sync_data.
        if (::fsync(fd_) != 0 && errno != EINVAL) raise_errno(errno);
    }

    // Unlike sync, fdatasync may leave out metadata that is not needed to read the bytes back,
    // such as the modification time; a changed file size is still written.
    void sync_data() override {
        if (::fdatasync(fd_) != 0 && errno != EINVAL) raise_errno(errno);
    }

    // Starts write-out of dirty pages and does not wait for it; a length of 0 means through to the
    // end of the file. It gives no promise that anything is on the device, so sync or sync_data is
    // still needed, and its result can be ignored.
    void start_sync() noexcept override { (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }

    // fchmod is not subject to the umask, unlike the mode given to open, so the bits arrive
    // exactly as passed.
    void keep_mode(mode_t mode) {
        if (::fchmod(fd_, mode) != 0) raise_errno(errno);
    }

private:
    int fd_;
};

// Holds a lock by holding the descriptor it was taken on. try_lock (flock) and hold_saves (a
// locked byte range) both return it, as both kinds of lock end with the descriptor. A value of -1
// stands for a hold that locks nothing.
class HostLock final : public Lock {
public:
    explicit HostLock(int fd) : fd_(fd) {}
    ~HostLock() override {
        if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the lock
    }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

private:
    int fd_;
};

// Opens again while a signal interrupts the call. It does not throw: a negative result leaves
// errno for the caller, and several callers choose their next step by it. The mode matters just
// for flags that may create a file.
int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The folder part of a host path ("." for a bare name).
std::string folder_of(const std::string& path) {
    // "a/b" gives "a", "/x" gives "/" and "x" gives ".". Without the case for slash at 0, "/x"
    // would give an empty folder name.
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Puts a rename in the folder on the device.
void sync_folder_path(const std::string& folder) {
    // A new, renamed or removed name lives in the folder, not in the file, so syncing the file
    // alone does not make the name last. A folder can be synced through a read-only descriptor.
    const int fd = open_retrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) raise_errno(errno);
    const int rc = ::fsync(fd);
    // Saved before close, which may set errno itself.
    const int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL) raise_errno(err);
}

// The replacement of a file: a temporary file beside it, renamed over it at
// commit; removed when it goes uncommitted (and at a stop by a signal).
class HostReplacement final : public ReplacementFile {
public:
    // noted_ is built from temporary_, so temporary_ must stay declared before it: members are
    // initialised in the order of declaration, not in the order of this list. The descriptor must
    // already be open on the temporary file, and file_ takes ownership of it.
    HostReplacement(int fd, std::string temporary, std::string target, std::optional<mode_t> mode)
        : file_(fd), temporary_(std::move(temporary)), target_(std::move(target)), mode_(mode), noted_(temporary_) {}
    ~HostReplacement() override {
        // Runs before file_ is destroyed, so the name goes while the descriptor is still open; the
        // file's space is freed when file_ closes it.
        if (!committed_) ::unlink(temporary_.c_str());
    }

    std::size_t read_at(std::uint64_t offset, std::span<std::byte> out) override { return file_.read_at(offset, out); }
    void write_at(std::uint64_t offset, std::span<const std::byte> data) override { file_.write_at(offset, data); }
    std::uint64_t size() override { return file_.size(); }
    void truncate(std::uint64_t size) override { file_.truncate(size); }
    void sync() override { file_.sync(); }

    // The order matters. The bytes are synced before the rename, so that after a power cut the
    // target name does not lead to a file whose contents never reached the device. If a step up to
    // the rename throws, the old target is untouched and the destructor removes the temporary
    // file.
    void commit() override {
        file_.sync();
        // The file it replaces keeps its permissions.
        if (mode_) file_.keep_mode(*mode_);
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) raise_errno(errno);
        // Set before the folder sync, which can still throw: by then the target has been replaced,
        // and there is no temporary file left to remove, either here or at a stop by a signal.
        committed_ = true;
        noted_.release();
        sync_folder_path(folder_of(target_));
    }

private:
    HostFile file_;
    std::string temporary_;
    std::string target_;
    // Empty when no plain file was there to take permissions from; the new file then keeps those
    // it was created with.
    std::optional<mode_t> mode_;
    NotedTemporary noted_;
    bool committed_ = false;
};

enum class Kind { missing, file, directory, other };

// stat follows links, so a link to a file counts as a file and a link to nothing as missing. Any
// other failure of stat, such as a folder that may not be searched, is also reported as missing.
Kind kind_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Kind::missing;
    if (S_ISREG(st.st_mode)) return Kind::file;
    if (S_ISDIR(st.st_mode)) return Kind::directory;
    return Kind::other;
}


// The entry of `dir` that matches `part` without regard to case: the
// upper-case name when it exists, else the first match in name order; empty
// when there is none.
std::string match_entry(const std::string& dir, std::string_view part) {
    const std::string upper = host_part_upper(part);
    const std::string dir_path = dir.empty() ? "." : dir;
    // Tried first because one stat spares reading the whole folder when the name is stored in
    // upper case.
    if (kind_of(dir_path + "/" + upper) != Kind::missing) return upper;
    DIR* d = ::opendir(dir_path.c_str());
    if (!d) return {};
    std::vector<std::string> matches;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (upper_ascii(name) == upper) matches.push_back(std::move(name));
    }
    ::closedir(d);
    if (matches.empty()) return {};
    // Folder order is arbitrary, so the smallest name is taken to make the choice repeatable. With
    // "data" and "Data" both present, a search for "DATA" gives "Data", since 'D' sorts before
    // 'd'.
    return *std::min_element(matches.begin(), matches.end());
}

// An empty dir stands for the current folder and adds no prefix; putting the slash in regardless
// would turn a relative name into one at the root of the host.
std::string join(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

// Two kinds of name come in. DOS names go through resolve and host paths through user_path; both
// give a host path below root_, except that an absolute host path ignores root_. The work is then
// done by shared helpers such as open_host, make_host_folder and identity_of, which take the
// finished path.
class HostFileSystem final : public FileSystem {
public:
    explicit HostFileSystem(std::string root) : root_(std::move(root)) {}

    std::unique_ptr<File> open(std::string_view dos_name, OpenMode mode) override {
        return open_host(resolve(dos_name), mode);
    }

    std::unique_ptr<File> open_path(std::string_view host_path, OpenMode mode) override {
        return open_host(user_path(host_path), mode);
    }

    bool make_folder_path(std::string_view host_path) override { return make_host_folder(user_path(host_path)); }

    std::unique_ptr<File> open_scratch() override {
        const char* env = std::getenv("TMPDIR");
        // TMPDIR counts when it is set and not empty. O_TMPFILE takes a folder, not a file name.
        const std::string folder = env && *env ? env : "/tmp";
        // Nameless from the start where the file system allows it; else made
        // under a name of its own and unlinked at once.
        int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::string name = folder + "/velm-scratch-XXXXXX";
            // mkostemp replaces the X's in the buffer with the name it chose, so name must be
            // writable and is the right one to unlink afterwards. If the folder itself is
            // unusable, this call fails as well and its errno is the one reported.
            fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd < 0) raise_errno(errno);
            ::unlink(name.c_str());
        }
        return std::make_unique<HostFile>(fd);
    }

    std::string full_path(std::string_view host_path) override { return user_path(host_path); }

    std::vector<std::string> list_folder_path(std::string_view host_path) override {
        const std::string path = user_path(host_path);
        DIR* d = ::opendir(path.c_str());
        if (!d) {
            // A folder that does not exist lists as empty; other failures are raised.
            if (errno == ENOENT) return {};
            raise_errno(errno);
        }
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        ::closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }

    void remove_path(std::string_view host_path) override {
        const std::string path = user_path(host_path);
        // Removing what is already gone counts as done, so the call can be repeated.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) raise_errno(errno);
    }

    bool make_folder(std::string_view dos_name) override { return make_host_folder(resolve(dos_name)); }

    // True means this call created the folder, false that a folder was already there. A file of
    // that name is an error, through EEXIST. The errno is saved first because kind_of makes a
    // system call of its own.
    static bool make_host_folder(const std::string& path) {
        if (::mkdir(path.c_str(), 0777) != 0) {
            const int err = errno;
            if (err == EEXIST && kind_of(path) == Kind::directory) return false;
            raise_errno(err);
        }
        // Puts the new folder's name on the device by syncing its parent.
        sync_folder_path(folder_of(path));
        return true;
    }

    std::vector<FolderEntry> list_folder(std::string_view dos_name) override {
        // An empty name means the root itself, which resolve is not asked about. For other names a
        // missing last part gives an empty list through ENOENT, while a missing folder above it
        // makes resolve throw path_not_found.
        const std::string path = dos_name.empty() ? (root_.empty() ? std::string(".") : root_) : resolve(dos_name);
        DIR* d = ::opendir(path.c_str());
        if (!d) {
            if (errno == ENOENT) return {};
            raise_errno(errno);
        }
        std::vector<FolderEntry> entries;
        while (dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            // A host name for which dos_part gives nothing is left out of the list. The kind is
            // looked up with the host name as stored, not with the DOS form, since the two can
            // differ.
            std::optional<std::string> part = dos_part(name);
            if (!part) continue;
            entries.push_back({std::move(*part), kind_of(path + "/" + std::string(name)) == Kind::directory});
        }
        ::closedir(d);
        std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
        return entries;
    }

    void remove_folder(std::string_view dos_name) override {
        const std::string path = resolve(dos_name);
        if (::rmdir(path.c_str()) != 0 && errno != ENOENT) raise_errno(errno);
    }

    // Gives null when someone else holds the lock, and throws for any other failure. flock belongs
    // to the open file, so a second try_lock in this same process is refused too while the first
    // Lock lives.
    std::unique_ptr<Lock> try_lock(std::string_view dos_name) override {
        const std::string path = resolve(dos_name);
        if (kind_of(path) == Kind::directory) throw Failure{error::path_file_access_error};
        // Read-only is enough for flock, and lets a lock file that exists be
        // used where the folder cannot be written.
        int fd = open_retrying(path, O_RDONLY | O_CLOEXEC);
        // Creation is a second step, so an existing file is opened without asking to create it.
        // O_EXCL is not used: if another process creates the file in between, both end up with the
        // same file and compete for the lock.
        if (fd < 0 && errno == ENOENT) fd = open_retrying(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) raise_errno(errno);
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) return nullptr;
            raise_errno(err);
        }
        return std::make_unique<HostLock>(fd);
    }

    // Savers take the range exclusively and other holders share it, so many readers can hold at
    // once while a saver needs them all gone. Null means that patience ran out; the hold lasts as
    // long as the returned Lock.
    std::unique_ptr<Lock> hold_saves(std::string_view dos_name, SaveHold kind, std::chrono::milliseconds patience) override {
        const std::string path = resolve(dos_name);
        if (kind_of(path) == Kind::directory) throw Failure{error::path_file_access_error};
        // A range locked for writing needs a descriptor that may write.
        const int access = kind == SaveHold::saving ? O_RDWR : O_RDONLY;
        int fd = open_retrying(path, access | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) fd = open_retrying(path, access | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 && kind == SaveHold::saving && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            // A lock file this process may not write (another user's): its
            // saves cannot keep readers out; they go on unguarded.
            return std::make_unique<HostLock>(-1);
        }
        if (fd < 0) raise_errno(errno);
        // The zeroed structure matters: the F_OFD commands require l_pid to be 0.
        struct flock range {};
        range.l_type = kind == SaveHold::saving ? F_WRLCK : F_RDLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 0;
        // One byte is enough, as the holders all use the same one. It need not exist in the file,
        // so an empty lock file serves. A length of 0 would mean up to the end of the file,
        // however far it grows.
        range.l_len = 1;
        // The waiting value is kept out of the sum and gets the latest time there is. Otherwise
        // the deadline is fixed once, on a clock that does not jump, so retries and signals do not
        // extend it.
        const auto deadline = patience == wait_for_ever ? std::chrono::steady_clock::time_point::max()
                                                        : std::chrono::steady_clock::now() + patience;
        for (;;) {
            // These locks belong to the open file, not to the process. Two holds within one
            // process therefore conflict as they should, and closing some other descriptor of the
            // lock file does not drop them, as it would with plain F_SETLK.
            const int rc = ::fcntl(fd, patience == wait_for_ever ? F_OFD_SETLKW : F_OFD_SETLK, &range);
            if (rc == 0) return std::make_unique<HostLock>(fd);
            const int err = errno;
            if (err == EINTR) continue;
            if (err != EAGAIN && err != EACCES) {
                ::close(fd);
                raise_errno(err);
            }
            // Checked after an attempt, so a patience of 0 still tries once. With 5 ms and a range
            // that stays locked, the tries come at about 0, 2, 4 and 6 ms, and the last one gives
            // null.
            if (std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                return nullptr;
            }
            ::usleep(2000);  // a save takes milliseconds
        }
    }

    void rename(std::string_view from, std::string_view to) override {
        const std::string from_path = resolve(from);
        const std::string to_path = resolve(to);
        // resolve matches the target without regard to case, so an existing "report.txt" is the
        // file replaced when the new name is REPORT.TXT, and the lower-case host name stays.
        if (::rename(from_path.c_str(), to_path.c_str()) != 0) raise_errno(errno);
        sync_folder_path(folder_of(to_path));
    }

    void remove(std::string_view dos_name) override {
        const std::string path = resolve(dos_name);
        // A missing file is no error, but a missing folder on the way to it is: resolve has thrown
        // path_not_found before this line.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) raise_errno(errno);
    }

    // Takes the name of an entry and syncs the folder that contains it, not the entry.
    void sync_folder(std::string_view dos_name) override { sync_folder_path(folder_of(resolve(dos_name))); }

    // True for plain files alone; folders and devices give false. A name that cannot be resolved
    // gives false rather than an exception.
    bool exists(std::string_view dos_name) override {
        try {
            return kind_of(resolve(dos_name)) == Kind::file;
        } catch (const Failure&) {
            return false;
        }
    }

    std::optional<FileIdentity> identify(std::string_view dos_name) override {
        std::string path;
        try {
            path = resolve(dos_name);
        } catch (const Failure&) {
            return std::nullopt;
        }
        return identity_of(path);
    }

    // Device and inode tell which file it is; size and the two times tell whether it has changed.
    // Times are whole nanoseconds: 2 s and 5 ns become 2000000005. Links are followed, and
    // whatever is not a plain file has no identity.
    static std::optional<FileIdentity> identity_of(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
        return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                            static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
    }

    std::string host_path(std::string_view dos_name) override { return resolve(dos_name); }

    std::unique_ptr<FileSystem> in_folder(std::string_view host_path) override {
        const std::string path = user_path(host_path);
        // Checked here so that a wrong folder is reported at once rather than by the first file
        // opened in it.
        if (kind_of(path) != Kind::directory) throw Failure{error::path_not_found};
        return std::make_unique<HostFileSystem>(path);
    }

    std::unique_ptr<ReplacementFile> replace_path(std::string_view host_path) override {
        const std::string path = user_path(host_path);
        std::optional<mode_t> mode;
        struct stat st {};
        // lstat looks at the link itself, because the later rename replaces the link and not what
        // it points at. A link to a plain file or to nothing is accepted, and mode stays empty for
        // both.
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                // The link goes, whatever it points at; but a pipe or a device
                // named through a link is not a file to be replaced.
                struct stat target {};
                if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode))
                    throw Failure{S_ISDIR(target.st_mode) ? error::path_file_access_error : error::bad_file_mode};
            } else if (S_ISDIR(st.st_mode)) {
                throw Failure{error::path_file_access_error};
            } else if (!S_ISREG(st.st_mode)) {
                throw Failure{error::bad_file_mode};
            } else {
                mode = st.st_mode & 07777;
            }
        } else if (errno != ENOENT) {
            raise_errno(errno);
        }
        const std::string folder = folder_of(path);
        // For a bare name find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
        // the base.
        const std::string base = path.substr(path.find_last_of('/') + 1);
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            // The temporary file must be in the target's own folder, since rename cannot cross
            // file systems. For "out/a.txt", process 412 and a counter of 1 the name is
            // "out/.a.txt.412-1.new".
            const std::string temporary = (path.find('/') == std::string::npos ? std::string() : folder + "/") + "." + base +
                                          "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".new";
            // O_EXCL makes a name that is already taken fail with EEXIST instead of opening
            // another's file; the loop then moves on to the next counter value, giving up after
            // 100 tries.
            const int fd = open_retrying(temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) return std::make_unique<HostReplacement>(fd, temporary, path, mode);
            if (errno == EEXIST) continue;
            // The folder itself is missing.
            if (errno == ENOENT) throw Failure{error::path_not_found};
            raise_errno(errno);
        }
        throw Failure{58};
    }

    std::optional<FileIdentity> identify_path(std::string_view host_path) override {
        // user_path throws for these names; here they have to mean no identity instead.
        if (host_path.empty() || host_path.find('\0') != std::string_view::npos) return std::nullopt;
        return identity_of(user_path(host_path));
    }

private:

    static std::unique_ptr<File> open_host(const std::string& path, OpenMode mode) {
        int flags = O_CLOEXEC;
        switch (mode) {
            case OpenMode::update: flags |= O_RDWR | O_CREAT; break;
            case OpenMode::existing: flags |= O_RDWR; break;
            case OpenMode::output: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
            // Without waiting: a pipe with no writer would block the open.
            case OpenMode::read_only: flags |= O_RDONLY | O_NONBLOCK; break;
        }
        // Must be looked up before the open: afterwards a file made by O_CREAT could not be told
        // from one that was there already.
        const Kind before = kind_of(path);
        if (before == Kind::directory) throw Failure{error::path_file_access_error};
        const int fd = open_retrying(path, flags, 0666);
        if (fd < 0) raise_errno(errno);
        // From here the descriptor has an owner, so each throw below closes it.
        auto file = std::make_unique<HostFile>(fd);
        // A new file's name goes to the device with it, or a power cut could
        // take away a file whose bytes were synced.
        if (before == Kind::missing && (flags & O_CREAT)) sync_folder_path(folder_of(path));
        if (mode == OpenMode::read_only) {
            // Only a plain file is read: a pipe, a device or a folder (one
            // put in place since the look above) is refused at once.
            struct stat st {};
            // Asks the open descriptor, not the path, so the answer is about the very thing that
            // will be read.
            if (::fstat(fd, &st) != 0) raise_errno(errno);
            if (S_ISDIR(st.st_mode)) throw Failure{error::path_file_access_error};
            if (!S_ISREG(st.st_mode)) throw Failure{error::bad_file_mode};
            // O_NONBLOCK was wanted for the open alone; the other flags are read back and kept.
            if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) raise_errno(errno);
        }
        return file;
    }

    // A path of the host as a user gave it, below the root unless absolute,
    // each part that is not there as given found without regard to case.
    std::string user_path(std::string_view host_path) const {
        // A zero byte would end the path early at the system call, so a different file from the
        // one named would be reached.
        if (host_path.empty() || host_path.find('\0') != std::string_view::npos) throw Failure{error::bad_file_name};
        std::string path = host_path.front() == '/' ? "/" : root_;
        std::size_t start = 0;
        // The bound includes size() so that the last part is handled; its end is size(), which
        // moves start one past it and stops the loop. For "a/b" start runs 0, 2, 4. Doubled and
        // trailing slashes give empty parts, which are skipped.
        while (start <= host_path.size()) {
            std::size_t end = host_path.find('/', start);
            if (end == std::string_view::npos) end = host_path.size();
            const std::string part(host_path.substr(start, end - start));
            start = end + 1;
            if (part.empty()) continue;
            const auto below = [&](const std::string& name) { return path.empty() ? name : path == "/" ? "/" + name : path + "/" + name; };
            struct stat st {};
            // "." and ".." are passed on for the host to interpret. lstat finds a link that points
            // at nothing as well, so the exact name wins over a match by case.
            if (part == "." || part == ".." || ::lstat(below(part).c_str(), &st) == 0) {
                path = below(part);
                continue;
            }
            const std::string found = match_host_entry(path, part);
            // A part with no match is kept as given, so the path of a file still to be created can
            // be built.
            path = below(found.empty() ? part : found);
        }
        return path;
    }

    // The entry of `dir` whose name matches `name` (UTF-8) without regard to
    // ASCII case: the upper-case one when it is there, else the first in name
    // order; empty when there is none.
    static std::string match_host_entry(const std::string& dir, const std::string& name) {
        const std::string dir_path = dir.empty() ? "." : dir;
        const std::string upper = upper_ascii(name);
        struct stat st {};
        // lstat, unlike the stat in match_entry, counts a dangling link as present.
        if (::lstat((dir_path + "/" + upper).c_str(), &st) == 0) return upper;
        DIR* d = ::opendir(dir_path.c_str());
        if (!d) return {};
        std::vector<std::string> matches;
        while (dirent* e = ::readdir(d))
            if (upper_ascii(e->d_name) == upper) matches.emplace_back(e->d_name);
        ::closedir(d);
        return matches.empty() ? std::string() : *std::min_element(matches.begin(), matches.end());
    }

    // The host path of a DOS name: the drive's folder, then every folder
    // matched without regard to case (missing: 76), then the file matched the
    // same way or, when there is none, its upper-case name.
    std::string resolve(std::string_view dos_name) {
        const DosName name = parse_dos_name(dos_name);
        std::string dir = root_;
        if (name.drive) {
            // The drive letter is looked up as a folder directly below the root, in either case.
            std::string drive = match_entry(dir, std::string(1, name.drive));
            if (drive.empty() || kind_of(join(dir.empty() ? "." : dir, drive)) != Kind::directory)
                throw Failure{error::path_not_found};
            dir = join(dir, drive);
        }
        // Stops before the last part, which may be missing. With root "/srv", drive C, parts DATA
        // and NEW.TXT, and folders "c" and "Data" on the host, the result is "/srv/c/Data/NEW.TXT"
        // when no such file exists yet.
        for (std::size_t i = 0; i + 1 < name.parts.size(); ++i) {
            std::string sub = match_entry(dir, name.parts[i]);
            if (sub.empty() || kind_of(join(dir.empty() ? "." : dir, sub)) != Kind::directory)
                throw Failure{error::path_not_found};
            dir = join(dir, sub);
        }
        // back() needs at least one part, so this relies on parse_dos_name never returning an
        // empty list.
        std::string file = match_entry(dir, name.parts.back());
        if (file.empty()) file = host_part_upper(name.parts.back());
        return join(dir, file);
    }

    // An empty root means the current folder of the process; the helpers put "." in its place
    // where a system call needs a folder name.
    std::string root_;
};

}  // namespace

std::unique_ptr<FileSystem> make_host_file_system(std::string root) {
    return std::make_unique<HostFileSystem>(std::move(root));
}

}  // namespace velm::platform
