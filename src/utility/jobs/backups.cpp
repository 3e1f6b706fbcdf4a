#include "utility/jobs/backups.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "errors/failure.hpp"
#include "platform/clock.hpp"
#include "platform/dos_names.hpp"
#include "utility/jobs/catalogue_access.hpp"
#include "utility/jobs/report_text.hpp"

namespace velm::utility {
namespace {

constexpr std::size_t chunk_bytes = 1 << 20;
constexpr int most_same_second = 99;  // backups made within one second
constexpr std::string_view list_temporary = "BACKUP.TMP";

std::string trimmed(std::string_view name) {
    const std::size_t end = name.find_last_not_of(' ');
    return std::string(name.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// One file of a catalogue's set and its name in a backup folder.
struct SetFile {
    int slot;
    std::string name;    // its DOS name where the catalogue keeps it
    std::string stored;  // its name in a backup folder
};

std::vector<SetFile> file_set(const CatalogueFacts& facts) {
    std::vector<SetFile> set;
    for (storage::SetFile& f : storage::catalogue_file_set(facts.names, index::index_file_names(facts.names.catalogue_name)))
        set.push_back({f.slot, f.name, upper(platform::parse_dos_name(f.name).parts.back())});
    return set;
}

std::string in_folder(std::string_view folder, std::string_view name) {
    return std::string(backup_root) + "\\" + std::string(folder) + "\\" + std::string(name);
}

// The catalogue's base name as a backup folder starts with it: no drive, in
// upper case.
std::string folder_base(const CatalogueFacts& facts) {
    std::string base = trimmed(facts.names.base_name);
    if (base.size() >= 2 && base[1] == ':') base.erase(0, 2);
    if (const std::size_t sep = base.find_last_of("\\/"); sep != std::string::npos) base.erase(0, sep + 1);
    return upper(base);
}

void remove_quietly(platform::FileSystem& fs, const std::string& name) noexcept {
    try {
        fs.remove(name);
    } catch (const Failure&) {
    }
}

std::uint64_t size_of(platform::FileSystem& fs, const std::string& name) {
    return fs.open(name, platform::OpenMode::read_only)->size();
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYYMMDD-HHMMSS" with an optional "-N": the part of a backup folder's name
// after its base and "-".
bool is_stamp(std::string_view s) {
    if (s.size() < 15 || s[8] != '-' || !all_digits(s.substr(0, 8)) || !all_digits(s.substr(9, 6))) return false;
    return s.size() == 15 || (s[15] == '-' && s.size() <= 18 && all_digits(s.substr(16)));
}

std::string when_of(std::string_view stamp) {
    return std::string(stamp.substr(0, 4)) + "-" + std::string(stamp.substr(4, 2)) + "-" + std::string(stamp.substr(6, 2)) +
           " " + std::string(stamp.substr(9, 2)) + ":" + std::string(stamp.substr(11, 2)) + ":" +
           std::string(stamp.substr(13, 2));
}

void write_all(platform::FileSystem& fs, const std::string& name, std::string_view text) {
    auto file = fs.open(name, platform::OpenMode::output);
    file->write_at(0, std::as_bytes(std::span(text.data(), text.size())));
    file->sync();
}

// Makes BACKUP\BASE-STAMP, or with "-2", "-3", ... when that is taken.
std::string make_backup_folder(platform::FileSystem& fs, const std::string& base, const std::string& stamp) {
    fs.make_folder(backup_root);
    for (int n = 1; n <= most_same_second; ++n) {
        const std::string folder = base + "-" + stamp + (n == 1 ? "" : '-' + std::to_string(n));
        if (fs.make_folder(std::string(backup_root) + "\\" + folder)) return folder;
    }
    throw Failure{58};  // already exists
}

}  // namespace

std::string BackupResult::path() const { return std::string(backup_root) + "\\" + folder; }

std::uint64_t copy_file_checked(platform::FileSystem& fs, std::string_view from, std::string_view to,
                                const std::function<void(std::uint64_t done)>& progress) {
    auto source = fs.open(from, platform::OpenMode::read_only);
    auto copy = fs.open(to, platform::OpenMode::update);
    copy->truncate(0);
    std::vector<std::byte> a(chunk_bytes), b(chunk_bytes);
    std::uint64_t done = 0;
    for (;;) {
        const std::size_t n = source->read_at(done, a);
        if (n == 0) break;
        copy->write_at(done, std::span(a).first(n));
        done += n;
        if (progress) progress(done);
    }
    copy->sync();
    // Read back: the copy must hold the original's bytes and no more.
    if (copy->size() != done) throw Failure{error::device_io_error};
    for (std::uint64_t at = 0; at < done;) {
        const std::size_t n = source->read_at(at, a);
        if (n == 0 || copy->read_at(at, std::span(b).first(n)) != n || std::memcmp(a.data(), b.data(), n) != 0)
            throw Failure{error::device_io_error};
        at += n;
    }
    return done;
}

BackupResult make_backup(platform::FileSystem& fs, const BackupOptions& options) {
    BackupResult r;
    const CatalogueFacts facts = read_catalogue_facts(fs);
    if (!facts.main_file) return r;
    std::vector<SetFile> files;
    std::uint64_t total = 0;
    for (SetFile& f : file_set(facts)) {
        if (!fs.exists(f.name)) continue;
        total += size_of(fs, f.name);
        files.push_back(std::move(f));
    }
    r.folder = make_backup_folder(fs, folder_base(facts), options.stamp ? options.stamp() : platform::local_time_stamp());
    std::vector<std::string> made;
    try {
        std::string list;
        for (const SetFile& f : files) {
            const std::string copy = in_folder(r.folder, f.stored);
            made.push_back(copy);
            const std::uint64_t before = r.bytes;
            const std::uint64_t n = copy_file_checked(fs, f.name, copy, [&](std::uint64_t done) {
                if (options.progress) options.progress(f.stored, total ? static_cast<double>(before + done) / total : 1.0);
            });
            r.bytes += n;
            ++r.files;
            list += f.stored + " " + std::to_string(n) + "\r\n";
        }
        // The list last, whole or not at all: its rename also puts every
        // name of the folder on the disk.
        made.push_back(in_folder(r.folder, list_temporary));
        write_all(fs, made.back(), list);
        fs.rename(made.back(), in_folder(r.folder, backup_list_name));
    } catch (...) {
        for (const std::string& m : made) remove_quietly(fs, m);
        try {
            fs.remove_folder(r.path());
        } catch (const Failure&) {
        }
        throw;
    }
    if (options.progress) options.progress({}, 1.0);
    r.made = true;
    return r;
}

std::vector<BackupInfo> list_backups(platform::FileSystem& fs, const CatalogueFacts& facts) {
    std::vector<BackupInfo> backups;
    const std::string base = folder_base(facts);
    const std::vector<SetFile> set = file_set(facts);
    for (const platform::FolderEntry& e : fs.list_folder(backup_root)) {
        const std::string name = upper(e.name);
        if (!e.folder || name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 ||
            name[base.size()] != '-')
            continue;
        const std::string stamp = name.substr(base.size() + 1);
        if (!is_stamp(stamp)) continue;
        BackupInfo info{e.name, when_of(stamp), 0, 0};
        bool whole = false, has_main = false;
        for (const platform::FolderEntry& f : fs.list_folder(std::string(backup_root) + "\\" + e.name)) {
            const std::string file = upper(f.name);
            if (f.folder) continue;
            if (file == backup_list_name) whole = true;
            for (const SetFile& s : set) {
                if (s.stored != file) continue;
                if (s.slot == 1) has_main = true;
                ++info.files;
                info.bytes += size_of(fs, in_folder(e.name, f.name));
            }
        }
        if (whole && has_main) backups.push_back(std::move(info));
    }
    std::sort(backups.begin(), backups.end(), [](const BackupInfo& a, const BackupInfo& b) { return upper(a.folder) > upper(b.folder); });
    return backups;
}

RestoreResult restore_backup(platform::FileSystem& fs, std::string_view folder, const BackupOptions& options) {
    RestoreResult r;
    const CatalogueFacts facts = read_catalogue_facts(fs);
    const std::vector<BackupInfo> backups = list_backups(fs, facts);
    const auto chosen = std::find_if(backups.begin(), backups.end(), [&](const BackupInfo& b) { return b.folder == folder; });
    if (chosen == backups.end()) return r;

    r.undo = make_backup(fs, options);
    const std::vector<SetFile> set = file_set(facts);
    std::vector<int> remove;
    std::vector<std::string> temps;
    std::unique_ptr<platform::Lock> writing;  // from the journal to the last rename
    try {
        for (const SetFile& f : set) {
            const std::string source = in_folder(chosen->folder, f.stored);
            if (!fs.exists(source)) {
                if (fs.exists(f.name)) remove.push_back(f.slot);
                continue;
            }
            temps.push_back(storage::restore_temporary_name({f.slot, f.name}));
            copy_file_checked(fs, source, temps.back());
        }
        writing = hold_for_writing(fs, facts);
        storage::write_restore_journal(fs, facts.names, remove);
    } catch (...) {
        for (const std::string& t : temps) remove_quietly(fs, t);
        remove_quietly(fs, storage::restore_journal_name(facts.names));
        throw;
    }
    // From here on the restore goes through: what a failure leaves, the
    // next start of either program finishes.
    const storage::RestoreFinish done =
        storage::finish_cut_short_restore(fs, facts.names, index::index_file_names(facts.names.catalogue_name));
    r.copied = done.copied;
    r.removed = done.removed;
    r.restored = true;
    return r;
}

CutShortRestore finish_cut_short_restore(platform::FileSystem& fs, const CatalogueFacts& facts) {
    const auto writing = hold_for_writing(fs, facts);
    return storage::finish_cut_short_restore(fs, facts.names, index::index_file_names(facts.names.catalogue_name)).state;
}

}  // namespace velm::utility
