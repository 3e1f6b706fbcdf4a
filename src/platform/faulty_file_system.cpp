/*
 * Stands in front of another file system and makes chosen operations fail. Each operation that can
 * fail first calls before() with its kind and a key, the last part of the path in upper case;
 * before() counts it, applies the stop, then the list of faults, and throws or lets the call go on
 * to the inner object. Opened files are wrapped so that their reads, writes and syncs take the
 * same path and share the same counts and faults. The wrappers hold a reference to the file
 * system, which must therefore outlive them.
 */
#include "platform/faulty_file_system.hpp"

#include <algorithm>

#include "errors/failure.hpp"
#include "platform/dos_names.hpp"

namespace velm::platform {
namespace {

// The operations of a file, each let through or failed as the faults say.
template <class Base, class Inner>
class FaultyOps : public Base {
public:
    FaultyOps(FaultyFileSystem& fs, std::unique_ptr<Inner> inner, std::string key)
        : fs_(fs), inner_(std::move(inner)), key_(std::move(key)) {}

    std::size_t read_at(std::uint64_t offset, std::span<std::byte> out) override {
        fs_.before(FileOp::read, key_);
        return inner_->read_at(offset, out);
    }
    void write_at(std::uint64_t offset, std::span<const std::byte> data) override {
        // A cut write stores its first bytes and still fails. The min covers data shorter than the
        // cut: with a cut at 100 and 40 bytes to write, all 40 go in and the Failure is raised all
        // the same.
        if (const auto cut = fs_.before(FileOp::write, key_)) {
            inner_->write_at(offset, data.first(std::min(cut->bytes, data.size())));
            throw Failure{cut->error_number};
        }
        inner_->write_at(offset, data);
    }
    std::uint64_t size() override {
        fs_.before(FileOp::size, key_);
        return inner_->size();
    }
    void truncate(std::uint64_t size) override {
        fs_.before(FileOp::truncate, key_);
        inner_->truncate(size);
    }
    void sync() override {
        fs_.before(FileOp::sync, key_);
        inner_->sync();
    }
    void sync_data() override {
        fs_.before(FileOp::sync, key_);
        inner_->sync_data();
    }
    // Neither counted nor failed: before() may throw, and an exception leaving a noexcept function
    // would end the process.
    void start_sync() noexcept override { inner_->start_sync(); }

protected:
    FaultyFileSystem& fs_;
    std::unique_ptr<Inner> inner_;
    std::string key_;
};

using FaultyFile = FaultyOps<File, File>;

class FaultyReplacement final : public FaultyOps<ReplacementFile, ReplacementFile> {
public:
    using FaultyOps::FaultyOps;
    void commit() override {
        // One commit counts as a sync and then as a rename, so a fault of either kind stops it
        // before the inner commit has begun. When the rename is the one to fail, the sync has
        // already been counted.
        fs_.before(FileOp::sync, key_);
        fs_.before(FileOp::rename, key_);
        inner_->commit();
    }
};

// Without a "/" find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is kept:
// "data/velm.da2" and "velm.da2" both give "VELM.DA2".
std::string upper_base(const std::string& path) { return upper_ascii(path.substr(path.find_last_of('/') + 1)); }

}  // namespace

FaultyFileSystem::FaultyFileSystem(std::unique_ptr<FileSystem> inner) : inner_(std::move(inner)) {}

// A name the inner file system refuses gets an empty key instead of an exception here, so the
// operation is still counted and the inner call is left to deal with the name.
std::string FaultyFileSystem::key_for(std::string_view dos_name) {
    try {
        return upper_base(inner_->host_path(dos_name));
    } catch (const Failure&) {
        return {};
    }
}

void FaultyFileSystem::add_fault(FileOp op, int remaining, int error_number, const std::string& file_name,
                                 std::optional<std::size_t> bytes_through) {
    // The name is resolved once, when the fault is set, and its folder is dropped: a fault on
    // "A\VELM.DA2" also hits a VELM.DA2 in another folder.
    std::string key = file_name.empty() ? std::string{} : key_for(file_name);
    faults_.push_back({op, remaining, error_number, std::move(key), bytes_through});
}

void FaultyFileSystem::fail_nth(FileOp op, int n, int error_number, std::string file_name) {
    // Raised to at least 1, because a remaining of 0 stands for a fault that never runs out.
    add_fault(op, n < 1 ? 1 : n, error_number, file_name, std::nullopt);
}

void FaultyFileSystem::fail_always(FileOp op, int error_number, std::string file_name) {
    add_fault(op, 0, error_number, file_name, std::nullopt);
}

void FaultyFileSystem::cut_short_nth(int n, std::size_t bytes, int error_number, std::string file_name) {
    add_fault(FileOp::write, n < 1 ? 1 : n, error_number, file_name, bytes);
}

// With n = 0 the very next write fails. A second call replaces the first allowance instead of
// adding to it.
void FaultyFileSystem::stop_after_writes(int n, int error_number) { stop_ = Stop{n < 0 ? 0 : n, error_number}; }

// The counts are kept; only the faults and the stop go.
void FaultyFileSystem::clear_faults() {
    faults_.clear();
    stop_.reset();
}

std::optional<FaultyFileSystem::CutShort> FaultyFileSystem::before(FileOp op, const std::string& file_key) {
    // Counted before anything can throw, so failed attempts are in the count as well.
    ++counts_[static_cast<std::size_t>(op)];
    // Only writes use up the allowance, but once it is 0 the other three kinds fail too. With n =
    // 2, a rename between the two writes passes and one after the second write fails. The stop
    // comes before the list, so an operation it refuses moves no fault's countdown.
    if (stop_ && (op == FileOp::write || op == FileOp::truncate || op == FileOp::rename || op == FileOp::remove)) {
        if (stop_->writes_left == 0) throw Failure{stop_->error_number};
        if (op == FileOp::write) --stop_->writes_left;
    }
    // One operation counts down every matching fault it reaches, in the order they were set; the
    // first that is due ends the walk, and later ones do not see that operation. A fault set with
    // n = 2 goes from 2 to 1 on the first match, then to 0 and fires on the second.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->op != op || (!it->file_key.empty() && it->file_key != file_key)) continue;
        if (it->remaining == 0) throw Failure{it->error_number};
        if (--it->remaining == 0) {
            // Copied first, since erase invalidates the iterator; once erased, the fault fires no
            // more.
            const Fault due = *it;
            faults_.erase(it);
            // Only cut_short_nth sets bytes_through, and for writes alone, so callers with other
            // kinds can ignore the result.
            if (due.bytes_through) return CutShort{*due.bytes_through, due.error_number};
            throw Failure{due.error_number};
        }
    }
    return std::nullopt;
}

std::unique_ptr<File> FaultyFileSystem::open(std::string_view dos_name, OpenMode mode) {
    std::string key = key_for(dos_name);
    // Comes before the inner open, so a failed open in output mode neither creates nor empties the
    // file.
    before(FileOp::open, key);
    return std::make_unique<FaultyFile>(*this, inner_->open(dos_name, mode), std::move(key));
}

std::unique_ptr<Lock> FaultyFileSystem::try_lock(std::string_view dos_name) {
    before(FileOp::lock, key_for(dos_name));
    return inner_->try_lock(dos_name);
}

std::unique_ptr<Lock> FaultyFileSystem::hold_saves(std::string_view dos_name, SaveHold kind, std::chrono::milliseconds patience) {
    before(FileOp::lock, key_for(dos_name));
    return inner_->hold_saves(dos_name, kind, patience);
}

void FaultyFileSystem::rename(std::string_view from, std::string_view to) {
    before(FileOp::rename, key_for(to));
    inner_->rename(from, to);
}

void FaultyFileSystem::remove(std::string_view dos_name) {
    before(FileOp::remove, key_for(dos_name));
    inner_->remove(dos_name);
}

void FaultyFileSystem::sync_folder(std::string_view dos_name) {
    before(FileOp::sync, key_for(dos_name));
    inner_->sync_folder(dos_name);
}

std::unique_ptr<File> FaultyFileSystem::open_path(std::string_view host_path, OpenMode mode) {
    // Taken from the path as given, without asking the inner file system, so only "/" separates
    // folders here.
    std::string key = upper_base(std::string(host_path));
    before(FileOp::open, key);
    return std::make_unique<FaultyFile>(*this, inner_->open_path(host_path, mode), std::move(key));
}

bool FaultyFileSystem::make_folder_path(std::string_view host_path) {
    before(FileOp::make_folder, upper_base(std::string(host_path)));
    return inner_->make_folder_path(host_path);
}

std::vector<std::string> FaultyFileSystem::list_folder_path(std::string_view host_path) {
    before(FileOp::list_folder, upper_base(std::string(host_path)));
    return inner_->list_folder_path(host_path);
}

void FaultyFileSystem::remove_path(std::string_view host_path) {
    before(FileOp::remove, upper_base(std::string(host_path)));
    inner_->remove_path(host_path);
}

std::unique_ptr<File> FaultyFileSystem::open_scratch() {
    // A fixed key, as the file has no name; a fault set for a file called SCRATCH in any folder
    // matches it too.
    std::string key = "SCRATCH";
    before(FileOp::open, key);
    return std::make_unique<FaultyFile>(*this, inner_->open_scratch(), std::move(key));
}

std::unique_ptr<ReplacementFile> FaultyFileSystem::replace_path(std::string_view host_path) {
    std::string key = upper_base(std::string(host_path));
    before(FileOp::open, key);
    return std::make_unique<FaultyReplacement>(*this, inner_->replace_path(host_path), std::move(key));
}

bool FaultyFileSystem::make_folder(std::string_view dos_name) {
    // Counted even when the folder exists already and nothing is made. stop_after_writes does not
    // hold back making or removing folders.
    before(FileOp::make_folder, key_for(dos_name));
    return inner_->make_folder(dos_name);
}

std::vector<FolderEntry> FaultyFileSystem::list_folder(std::string_view dos_name) {
    before(FileOp::list_folder, key_for(dos_name));
    return inner_->list_folder(dos_name);
}

void FaultyFileSystem::remove_folder(std::string_view dos_name) {
    before(FileOp::remove_folder, key_for(dos_name));
    inner_->remove_folder(dos_name);
}

}  // namespace velm::platform
