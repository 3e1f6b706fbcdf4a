/*
 * Runs file operations on a real folder while logging the changes, and works out from the log what
 * files a power cut would have left. Opened files that may change are wrapped in CrashFile, which
 * passes calls to the real file and reports writes, cuts and syncs to record. Files go by number,
 * not name, so that their contents follow them through a rename. crash_state replays the log up to
 * a chosen moment over the contents found at the start, without touching the real folder. An
 * operation is logged only after the real one succeeded, so one that throws leaves no entry.
 */
#include "platform/crash_file_system.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace velm::platform {
namespace {

// The unit in which a torn write reaches the device: the part of a write that falls in one sector
// is kept or lost as a whole.
constexpr std::size_t sector = 512;

std::string read_whole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The part before the last slash: "A/B.DAT" gives "A", and a file directly in the root gives an
// empty text.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Holds a reference to the file system it reports to, so it must not be used after that has gone.
class CrashFile final : public File {
public:
    CrashFile(CrashFileSystem& fs, std::unique_ptr<File> inner, int number)
        : fs_(fs), inner_(std::move(inner)), number_(number) {}

    std::size_t read_at(std::uint64_t offset, std::span<std::byte> out) override { return inner_->read_at(offset, out); }
    void write_at(std::uint64_t offset, std::span<const std::byte> data) override {
        inner_->write_at(offset, data);
        // The bytes are copied into the log, as the caller's buffer may have changed or gone by
        // the time of a replay.
        fs_.record({CrashFileSystem::Kind::write, number_, {}, {}, offset,
                    std::string(reinterpret_cast<const char*>(data.data()), data.size())});
    }
    std::uint64_t size() override { return inner_->size(); }
    void truncate(std::uint64_t size) override {
        inner_->truncate(size);
        // A cut carries its new size in the field that holds the offset of a write.
        fs_.record({CrashFileSystem::Kind::cut, number_, {}, {}, size, {}});
    }
    void sync() override {
        inner_->sync();
        fs_.record({CrashFileSystem::Kind::sync, number_, {}, {}, 0, {}});
    }
    void sync_data() override {
        inner_->sync_data();
        // Logged like a full sync: the replay makes no difference between the two.
        fs_.record({CrashFileSystem::Kind::sync, number_, {}, {}, 0, {}});
    }
    // Not logged, since starting a sync promises nothing: the writes stay pending until a real
    // sync.
    void start_sync() noexcept override { inner_->start_sync(); }

private:
    CrashFileSystem& fs_;
    std::unique_ptr<File> inner_;
    int number_;
};

// Applies a write, or the sectors of it that `keep` says, to a file's bytes.
void apply_write(std::string& bytes, const CrashFileSystem::Op& op, const std::function<bool()>& keep) {
    const std::uint64_t end = op.offset + op.bytes.size();
    // Asks `keep` once for each sector the write touches. 100 bytes at offset 500 touch two: bytes
    // 500 to 511 in sector 0 and 512 to 599 in sector 1.
    for (std::uint64_t s = op.offset / sector; s * sector < end; ++s) {
        if (!keep()) continue;
        const std::uint64_t from = std::max<std::uint64_t>(op.offset, s * sector);
        const std::uint64_t to = std::min<std::uint64_t>(end, (s + 1) * sector);
        // Where an earlier sector was lost and a later one kept, the gap reads as zeros.
        if (bytes.size() < to) bytes.resize(static_cast<std::size_t>(to), '\0');
        std::copy_n(op.bytes.begin() + static_cast<std::ptrdiff_t>(from - op.offset), static_cast<std::ptrdiff_t>(to - from),
                    bytes.begin() + static_cast<std::ptrdiff_t>(from));
    }
}

void apply(std::string& bytes, const CrashFileSystem::Op& op, const std::function<bool()>& keep) {
    // A cut is applied whole, without asking `keep`, so it cannot be torn.
    if (op.kind == CrashFileSystem::Kind::cut) bytes.resize(static_cast<std::size_t>(op.offset), '\0');
    else apply_write(bytes, op, keep);
}

}  // namespace

CrashFileSystem::CrashFileSystem(std::string root) : root_(std::move(root)), inner_(make_host_file_system(root_)) {
    namespace fs = std::filesystem;
    // What is in the folder at the start counts as already on the device.
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), root_).generic_string();
        base_[rel] = read_whole(e.path());
    }
    // crash_state numbers these files again by going through base_ in the same order; the two must
    // agree, or logged writes would land on the wrong file.
    for (const auto& [path, bytes] : base_) names_[path] = next_file_++;
}

std::string CrashFileSystem::relative(const std::string& host) const {
    // The slash keeps a neighbour out: with the root "/t/a", the path "/t/ab/X" is not inside. A
    // path outside the root is returned unchanged.
    const std::string prefix = root_ + "/";
    return host.compare(0, prefix.size(), prefix) == 0 ? host.substr(prefix.size()) : host;
}

void CrashFileSystem::record(Op op) {
    const Kind kind = op.kind;
    ops_.push_back(std::move(op));
    // Called after the kinds of operation that can make changes lasting. The count includes the
    // new entry, so passed to crash_state as the moment it replays that entry too.
    if (lasting_ && (kind == Kind::sync || kind == Kind::rename || kind == Kind::sync_folder)) lasting_(ops_.size());
}

// The number of the file at a path; a path not known yet gets a new number and is logged as
// created.
int CrashFileSystem::file_at(const std::string& path) {
    const auto it = names_.find(path);
    if (it != names_.end()) return it->second;
    const int n = next_file_++;
    names_[path] = n;
    record({Kind::create, n, path, {}, 0, {}});
    return n;
}

std::unique_ptr<File> CrashFileSystem::track(const std::string& path, std::unique_ptr<File> inner, bool created, bool emptied) {
    if (created) names_.erase(path);  // a name removed before: a new file now
    const int n = file_at(path);
    // A new file is empty as it is; only an existing one needs its emptying logged.
    if (emptied && !created) record({Kind::cut, n, {}, {}, 0, {}});
    return std::make_unique<CrashFile>(*this, std::move(inner), n);
}

std::unique_ptr<File> CrashFileSystem::open(std::string_view dos_name, OpenMode mode) {
    const std::string path = relative(inner_->host_path(dos_name));
    // Asked before the open, which may itself create the file.
    const bool existed = inner_->exists(dos_name);
    auto inner = inner_->open(dos_name, mode);
    return track(path, std::move(inner), !existed, mode == OpenMode::output);
}

std::unique_ptr<File> CrashFileSystem::open_path(std::string_view host_path, OpenMode mode) {
    auto inner = inner_->open_path(host_path, mode);
    // A file open for reading changes nothing, so it is handed out unwrapped and not logged.
    if (mode == OpenMode::read_only) return inner;
    std::string path(host_path);
    // A path that is not absolute is taken from the root, so that it gets the same name in the log
    // as through open.
    if (path.empty() || path[0] != '/') path = root_ + "/" + path;
    return track(relative(path), std::move(inner), false, mode == OpenMode::output);
}

void CrashFileSystem::rename(std::string_view from, std::string_view to) {
    const std::string a = relative(inner_->host_path(from));
    const std::string b = relative(inner_->host_path(to));
    inner_->rename(from, to);
    const int n = file_at(a);
    names_.erase(a);
    // A file that stood at the new name loses it here; its number is no longer reached by name.
    names_[b] = n;
    record({Kind::rename, n, a, b, 0, {}});
}

void CrashFileSystem::remove(std::string_view dos_name) {
    const std::string path = relative(inner_->host_path(dos_name));
    const bool existed = inner_->exists(dos_name);
    inner_->remove(dos_name);
    // Removing a name that was not there is passed on, but there is no change to log.
    if (!existed) return;
    names_.erase(path);
    record({Kind::remove, 0, path, {}, 0, {}});
}

void CrashFileSystem::sync_folder(std::string_view dos_name) {
    const std::string path = relative(inner_->host_path(dos_name));
    inner_->sync_folder(dos_name);
    record({Kind::sync_folder, 0, folder_of(path), {}, 0, {}});
}

bool CrashFileSystem::make_folder(std::string_view dos_name) {
    const std::string path = relative(inner_->host_path(dos_name));
    const bool made = inner_->make_folder(dos_name);
    // Logged as a sync of the parent folder, so a replay also makes earlier removals in that
    // folder lasting.
    if (made) record({Kind::sync_folder, 0, folder_of(path), {}, 0, {}});
    return made;
}

// Not logged: crash_state's result lists files only.
void CrashFileSystem::remove_folder(std::string_view dos_name) { inner_->remove_folder(dos_name); }

// Replays the first `moment` operations, keeping what is lasting apart from what is pending, then
// lets `choice` decide about the pending part. A moment past the end of the log means all of it.
// The same log, moment, choice and generator state give the same result.
CrashFileSystem::Files CrashFileSystem::crash_state(std::size_t moment, CutChoice choice, std::mt19937_64& rng) const {
    struct State {
        std::string lasting;           // what is on the device
        // Points into ops_, which does not change during this call.
        std::vector<const Op*> pending;  // changes since its last sync
    };
    std::map<int, State> files;
    std::map<std::string, int> lasting_names;  // as the device holds the folder
    std::map<std::string, int> names;          // as the program saw it
    struct Removed {
        std::string path;
        int file;
    };
    // The file number is kept with the path because the name may have gone to a new file since; a
    // late removal must not take that one away.
    std::vector<Removed> removed;  // not yet lasting
    {
        int n = 0;
        for (const auto& [path, bytes] : base_) {
            files[n].lasting = bytes;
            names[path] = lasting_names[path] = n++;
        }
    }
    // Makes the pending removals in one folder lasting. A name leaves the device only if it still
    // belongs to the file that was removed.
    auto folder_synced = [&](const std::string& folder) {
        std::erase_if(removed, [&](const Removed& r) {
            if (folder_of(r.path) != folder) return false;
            const auto it = lasting_names.find(r.path);
            if (it != lasting_names.end() && it->second == r.file) lasting_names.erase(it);
            return true;
        });
    };
    for (std::size_t i = 0; i < moment && i < ops_.size(); ++i) {
        const Op& op = ops_[i];
        switch (op.kind) {
            case Kind::create:
                files[op.file] = {};
                // A new name counts as lasting at once, but the file's contents do not: without a
                // sync it can come out empty.
                names[op.path] = lasting_names[op.path] = op.file;
                folder_synced(folder_of(op.path));
                break;
            case Kind::write:
            case Kind::cut: files[op.file].pending.push_back(&op); break;
            case Kind::sync: {
                State& s = files[op.file];
                // Applied whole and in the logged order, since a later change may overlap an
                // earlier one. Other files' changes stay pending.
                for (const Op* p : s.pending) apply(s.lasting, *p, [] { return true; });
                s.pending.clear();
                break;
            }
            case Kind::rename:
                names.erase(op.path);
                names[op.to] = op.file;
                lasting_names.erase(op.path);
                // The new name is lasting at once while the file's own writes may still be
                // pending, so a file renamed before its sync can appear under the new name with
                // its contents missing.
                lasting_names[op.to] = op.file;
                folder_synced(folder_of(op.to));
                break;
            case Kind::remove:
                if (const auto it = names.find(op.path); it != names.end()) {
                    // The name stays in lasting_names until its folder is synced, so a removed
                    // file may be back after the cut.
                    removed.push_back({op.path, it->second});
                    names.erase(it);
                }
                break;
            case Kind::sync_folder: folder_synced(op.path); break;
        }
    }
    // The cut: each change not yet lasting goes or stays as the choice says.
    std::uniform_int_distribution<int> fate(0, 2), coin(0, 1);
    // Only the mixed choice draws from the generator, with equal chances for the three fates.
    auto fate_of = [&]() {  // 0 dropped, 1 kept, 2 torn
        switch (choice) {
            case CutChoice::drop_all: return 0;
            case CutChoice::keep_all: return 1;
            case CutChoice::mixed: return fate(rng);
        }
        return 0;
    };
    for (const Removed& r : removed)
        if (fate_of() != 0) {
            const auto it = lasting_names.find(r.path);
            if (it != lasting_names.end() && it->second == r.file) lasting_names.erase(it);
        }
    Files out;
    // Only names the device holds come out; a file that was replaced by a rename is left out with
    // its bytes.
    for (const auto& [path, n] : lasting_names) {
        State s = files[n];
        for (const Op* p : s.pending) {
            // Decided for each change by itself, so a later write may survive an earlier one that
            // was lost. A torn write tosses a coin for each of its sectors.
            const int f = fate_of();
            if (f == 0) continue;
            if (f == 1) apply(s.lasting, *p, [] { return true; });
            else apply(s.lasting, *p, [&] { return coin(rng) == 1; });
        }
        out[path] = std::move(s.lasting);
    }
    return out;
}

}  // namespace velm::platform
