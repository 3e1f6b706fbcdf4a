/*
 * Copies a catalogue's files into a stamped folder, lists and thins out such folders, and puts one
 * back. The names come from the catalogue's facts on each run; what a list says of its files is
 * not read back. Listing decides which folders count as backups, and pruning and restoring start
 * from what it returns. A restore backs up the present files, stages checked copies under
 * temporary names, writes the journal under the save lock and then has the storage code do the
 * renames.
 */
#include "utility/jobs/backups.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "errors/failure.hpp"
#include "platform/blank_padding.hpp"
#include "platform/clock.hpp"
#include "platform/dos_names.hpp"
#include "storage/photo_files.hpp"
#include "utility/jobs/catalogue_access.hpp"
#include "utility/jobs/report_text.hpp"

namespace velm::utility {
namespace {

constexpr std::size_t chunk_bytes = 1 << 20;
// Two digits at the most, as is_stamp accepts: a folder ending in "-100" would be made but not
// listed, and so neither pruned nor restored.
constexpr int most_same_second = 99;  // backups made within one second
constexpr std::string_view list_temporary = "BACKUP.TMP";

// The lines after the files in a backup's list.
constexpr std::string_view entries_word = "ENTRIES";
constexpr std::string_view made_word = "MADE";
struct ReasonWord {
    BackupReason reason;
    std::string_view word;   // in the list
    std::string_view words;  // on the screen
};
// BackupReason::unknown has no row: list_facts_lines then writes no reason line and reason_words
// returns an empty text. Changing a word of the list column makes lists already on the disk read
// as unknown.
constexpr ReasonWord reason_table[] = {
    {BackupReason::by_hand, "HAND", "BY HAND"},
    {BackupReason::before_import, "IMPORT", "BEFORE AN IMPORT"},
    {BackupReason::before_restore, "RESTORE", "BEFORE A RESTORE"},
};

// One file of a catalogue's set and its name in a backup folder.
struct SetFile {
    // 1 is the main file, without which list_backups passes a folder over; the number also goes
    // into the restore's temporary names and its journal.
    int slot;
    std::string name;    // its DOS name where the catalogue keeps it
    std::string stored;  // its name in a backup folder
};

// The stored name is the last part of the DOS name in upper case, so a catalogue on another drive
// or in another folder still gives a plain file name that list_backups can compare with what it
// finds.
std::vector<SetFile> file_set(const CatalogueFacts& facts) {
    std::vector<SetFile> set;
    for (storage::SetFile& f : storage::catalogue_file_set(facts.names, index::index_file_names(facts.names.catalogue_name)))
        set.push_back({f.slot, f.name, upper(platform::parse_dos_name(f.name).parts.back())});
    return set;
}

std::string in_folder(std::string_view folder, std::string_view name) {
    return std::string(backup_root) + "\\" + std::string(folder) + "\\" + std::string(name);
}

std::string backup_folder(std::string_view folder) { return std::string(backup_root) + "\\" + std::string(folder); }

// In a backup, the photos lie in a folder PHOTOS of their own.
std::string photo_in_folder(std::string_view folder, std::string_view name) {
    return in_folder(folder, std::string(storage::photo_folder_name) + "\\" + std::string(name));
}

// The names of the catalogue's photos that a backup holds.
std::vector<std::string> backed_up_photos(platform::FileSystem& fs, const CatalogueFacts& facts, std::string_view folder) {
    std::vector<std::string> photos;
    const std::string base = storage::photo_base(facts.names);
    for (const platform::FolderEntry& e : fs.list_folder(backup_folder(folder))) {
        if (!e.folder || upper(e.name) != storage::photo_folder_name) continue;
        for (const platform::FolderEntry& p : fs.list_folder(in_folder(folder, e.name)))
            if (!p.folder && storage::parse_photo_name(base, p.name)) photos.push_back(p.name);
    }
    return photos;
}

// The catalogue's base name as a backup folder starts with it: no drive, in
// upper case.
std::string folder_base(const CatalogueFacts& facts) {
    // For example "C:\DATA\velm  " loses its blanks, then "C:", then everything up to the last
    // separator, and gives "VELM". Making and listing both use this, so the names written are the
    // names looked for.
    std::string base(platform::without_trailing_blanks(facts.names.base_name));
    if (base.size() >= 2 && base[1] == ':') base.erase(0, 2);
    if (const std::size_t sep = base.find_last_of("\\/"); sep != std::string::npos) base.erase(0, sep + 1);
    return upper(base);
}

// For clearing up while another exception is on its way: a file that cannot be removed must not
// replace the error the caller is to see.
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
    // The length is tested first, so that s[8] and the fixed positions lie inside the text. A
    // suffix is a dash and one or two digits: "20260102-030405-12" has 18 characters and passes,
    // while "20260102-030405-" fails because all_digits refuses an empty text.
    if (s.size() < 15 || s[8] != '-' || !all_digits(s.substr(0, 8)) || !all_digits(s.substr(9, 6))) return false;
    return s.size() == 15 || (s[15] == '-' && s.size() <= 18 && all_digits(s.substr(16)));
}

// The stamp must have passed is_stamp, as the fixed positions need 15 characters.
// "20260102-030405-2" gives "2026-01-02 03:04:05", without the suffix.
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
    // The result is not looked at, since BACKUP may well be there already. In the loop, false
    // means that the name is taken and the next number is tried.
    fs.make_folder(backup_root);
    for (int n = 1; n <= most_same_second; ++n) {
        const std::string folder = base + "-" + stamp + (n == 1 ? "" : '-' + std::to_string(n));
        if (fs.make_folder(std::string(backup_root) + "\\" + folder)) return folder;
    }
    throw Failure{58};  // already exists
}

// Copies the backup's photos into the restore folder inside PHOTOS and
// writes their list last; nothing when neither the backup nor the
// catalogue has photos. Returns the photos staged.
int stage_photos(platform::FileSystem& fs, const CatalogueFacts& facts, std::string_view folder) {
    const std::vector<std::string> photos = backed_up_photos(fs, facts, folder);
    // With no photos in the backup but some in the catalogue, the work goes on with an empty list:
    // the restored catalogue must end up without photos, and returning here would leave the
    // present ones.
    if (photos.empty() && storage::list_photos(fs, facts.names).empty()) return 0;
    fs.make_folder(storage::photo_folder(facts.names));
    const std::string staged = storage::photo_restore_folder(facts.names);
    fs.make_folder(staged);
    for (const std::string& p : photos) copy_file_checked(fs, photo_in_folder(folder, p), staged + "\\" + p);
    storage::write_photo_restore_list(fs, facts.names, photos);
    return static_cast<int>(photos.size());
}

}  // namespace

std::string BackupResult::path() const { return std::string(backup_root) + "\\" + folder; }

std::uint64_t copy_file_checked(platform::FileSystem& fs, std::string_view from, std::string_view to,
                                const std::function<void(std::uint64_t done)>& progress) {
    auto source = fs.open(from, platform::OpenMode::read_only);
    auto copy = fs.open(to, platform::OpenMode::update);
    // An older, longer file would otherwise keep its tail and fail the size check below.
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
        // Both files are read at the same offset. A source that now ends early, a short read of
        // the copy or a differing byte counts as a failed copy, which stays in place for the
        // caller to remove.
        if (n == 0 || copy->read_at(at, std::span(b).first(n)) != n || std::memcmp(a.data(), b.data(), n) != 0)
            throw Failure{error::device_io_error};
        at += n;
    }
    return done;
}

namespace {

// What a backup's list says after its files: the entry count and why it was
// made.
struct ListFacts {
    std::optional<std::uint64_t> entries;
    BackupReason reason = BackupReason::unknown;
};

std::string list_facts_lines(const CatalogueFacts& facts, BackupReason reason) {
    const double count = facts.parameters.entry_count;
    // Other counts, not-a-number among them, are written as 0: they may not convert to the integer
    // type, or would have more digits than read_list_facts accepts. The largest count kept,
    // 999999999999999, has 15.
    const auto entries = count >= 0 && count < 1e15 ? static_cast<std::uint64_t>(count) : 0;
    std::string lines = std::string(entries_word) + " " + std::to_string(entries) + "\r\n";
    for (const ReasonWord& w : reason_table)
        if (w.reason == reason) lines += std::string(made_word) + " " + std::string(w.word) + "\r\n";
    return lines;
}

// Reads the lines it knows of a list; the others (the files) it passes over.
ListFacts read_list_facts(platform::FileSystem& fs, const std::string& name) {
    ListFacts facts;
    auto file = fs.open(name, platform::OpenMode::read_only);
    // The first 65,536 bytes will do, because make_backup puts the count and the reason ahead of
    // the photo lines, which can be many.
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(file->size(), 1 << 16)), '\0');
    text.resize(file->read_at(0, std::as_writable_bytes(std::span(text))));
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t blank = line.find(' ');
        // A line without a blank is all word, with an empty rest. "ENTRIES 1200" sets the count to
        // 1200; "ENTRIES" alone, or with more than 15 digits, leaves it unset, and that limit
        // keeps std::stoull from overflowing.
        const std::string_view word = line.substr(0, blank), rest = blank == std::string_view::npos ? "" : line.substr(blank + 1);
        if (word == entries_word && all_digits(rest) && rest.size() <= 15) facts.entries = std::stoull(std::string(rest));
        if (word == made_word)
            for (const ReasonWord& w : reason_table)
                if (w.word == rest) facts.reason = w.reason;
        at = end + 1;
    }
    return facts;
}

}  // namespace

std::string_view reason_words(BackupReason reason) {
    for (const ReasonWord& w : reason_table)
        if (w.reason == reason) return w.words;
    return {};
}

namespace {

// A backup folder's time and its number within that second, for putting
// backups in the order they were made ("-10" after "-9").
std::pair<std::string, int> made_order(std::string_view folder, std::size_t base) {
    // base is the length of the base name: with 4, "VELM-20260102-030405-10" gives
    // "20260102-030405" and 10. Without a suffix the number is 1, as make_backup_folder counts its
    // first try. The stamp must have passed is_stamp.
    const std::string_view stamp = folder.substr(base + 1);
    return {std::string(stamp.substr(0, 15)), stamp.size() > 16 ? std::stoi(std::string(stamp.substr(16))) : 1};
}

}  // namespace

BackupResult make_backup(platform::FileSystem& fs, const BackupOptions& options) {
    BackupResult r;
    const CatalogueFacts facts = read_catalogue_facts(fs, options.catalogue);
    if (!facts.main_file) return r;
    // What is copied: the files of the set that are there, then the photos
    // (as "PHOTOS\NAME-12.JPG" in the backup).
    struct Copy {
        std::string from, stored;
        bool photo = false;
    };
    std::vector<Copy> files;
    // Added up before the folder is made, so the progress knows its whole and a file that cannot
    // be opened leaves nothing to clear away.
    std::uint64_t total = 0;
    for (SetFile& f : file_set(facts)) {
        if (!fs.exists(f.name)) continue;
        total += size_of(fs, f.name);
        files.push_back({f.name, f.stored});
    }
    const std::vector<storage::PhotoFile> photos = storage::list_photos(fs, facts.names);
    for (const storage::PhotoFile& p : photos) {
        total += size_of(fs, p.path());
        files.push_back({p.path(), std::string(storage::photo_folder_name) + "\\" + p.name, true});
    }
    r.folder = make_backup_folder(fs, folder_base(facts), options.stamp ? options.stamp() : platform::local_time_stamp());
    std::vector<std::string> made;
    const std::string photo_folder = in_folder(r.folder, storage::photo_folder_name);
    try {
        if (!photos.empty()) fs.make_folder(photo_folder);
        // The photos' lines after the entry count and the reason, so that
        // those stay near the list's start however many photos follow.
        std::string list, photo_lines;
        for (const Copy& f : files) {
            const std::string copy = in_folder(r.folder, f.stored);
            // Noted before the copy starts, so that a half-written file is removed too.
            made.push_back(copy);
            const std::uint64_t before = r.bytes;
            const std::uint64_t n = copy_file_checked(fs, f.from, copy, [&](std::uint64_t done) {
                // With 1000 of 4000 bytes done in earlier files and 500 in this one, the share is
                // 0.375. The test for 0 avoids a division by zero.
                if (options.progress) options.progress(f.stored, total ? static_cast<double>(before + done) / total : 1.0);
            });
            r.bytes += n;
            ++r.files;
            (f.photo ? photo_lines : list) += f.stored + " " + std::to_string(n) + "\r\n";
        }
        r.photos = static_cast<int>(photos.size());
        list += list_facts_lines(facts, options.reason) + photo_lines;
        // The list last, whole or not at all: its rename also puts every
        // name of the folder on the disk.
        made.push_back(in_folder(r.folder, list_temporary));
        write_all(fs, made.back(), list);
        fs.rename(made.back(), in_folder(r.folder, backup_list_name));
    } catch (...) {
        // An exception from options.progress also ends here. The files go first, then PHOTOS, then
        // the folder around it, since a folder must be empty to be removed; a Failure on the way
        // is dropped so that the first error reaches the caller.
        for (const std::string& m : made) remove_quietly(fs, m);
        try {
            if (!photos.empty()) fs.remove_folder(photo_folder);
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
        // The character after the base must be a dash: with the base "VELM", a folder
        // "VELMA-20260102-030405" is not taken for one of its backups.
        if (!e.folder || name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 ||
            name[base.size()] != '-')
            continue;
        const std::string stamp = name.substr(base.size() + 1);
        if (!is_stamp(stamp)) continue;
        BackupInfo info{e.name, when_of(stamp), 0, 0, {}, BackupReason::unknown};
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
        // Without its list a backup was cut short, and without a main file it could not give a
        // catalogue back; neither is offered.
        if (!whole || !has_main) continue;
        for (const std::string& photo : backed_up_photos(fs, facts, e.name)) {
            ++info.files;
            info.bytes += size_of(fs, photo_in_folder(e.name, photo));
        }
        const ListFacts said = read_list_facts(fs, in_folder(e.name, backup_list_name));
        info.entries = said.entries;
        info.reason = said.reason;
        backups.push_back(std::move(info));
    }
    std::sort(backups.begin(), backups.end(), [&](const BackupInfo& a, const BackupInfo& b) {
        return made_order(a.folder, base.size()) > made_order(b.folder, base.size());
    });
    return backups;
}

PruneResult prune_backups(platform::FileSystem& fs, const CatalogueFacts& facts, std::size_t keep) {
    PruneResult r;
    std::vector<BackupInfo> backups = list_backups(fs, facts);
    if (keep < 1 || backups.size() <= keep) return r;
    const std::vector<SetFile> set = file_set(facts);
    // The list runs from the newest to the oldest, so the walk starts at its end: with five
    // backups and keep 2 it handles the three oldest. The test above keeps the subtraction inside
    // the list.
    for (auto b = backups.rbegin(); b != backups.rend() - static_cast<std::ptrdiff_t>(keep); ++b) {
        bool others = false;
        for (const platform::FolderEntry& f : fs.list_folder(std::string(backup_root) + "\\" + b->folder)) {
            const std::string file = upper(f.name);
            const bool ours = !f.folder && (file == backup_list_name || file == list_temporary ||
                                            std::any_of(set.begin(), set.end(), [&](const SetFile& s) { return s.stored == file; }));
            // The list goes last: a folder cut off midway is no whole backup.
            if (ours && file != backup_list_name) fs.remove(in_folder(b->folder, f.name));
            others = others || !ours;
        }
        fs.remove(in_folder(b->folder, backup_list_name));
        if (others) {
            r.kept_back.push_back(b->folder);
            continue;
        }
        fs.remove_folder(std::string(backup_root) + "\\" + b->folder);
        r.removed.push_back(b->folder);
    }
    return r;
}

RestoreResult restore_backup(platform::FileSystem& fs, std::string_view folder, const BackupOptions& options) {
    RestoreResult r;
    const CatalogueFacts facts = read_catalogue_facts(fs, options.catalogue);
    const std::vector<BackupInfo> backups = list_backups(fs, facts);
    // The argument is only compared with the folders list_backups found, and paths are built from
    // the entry that matches. Another catalogue's folder or a made-up path therefore ends with
    // restored false.
    const auto chosen = std::find_if(backups.begin(), backups.end(), [&](const BackupInfo& b) { return b.folder == folder; });
    if (chosen == backups.end()) return r;

    BackupOptions undo = options;
    undo.reason = BackupReason::before_restore;
    // Outside the try block, as nothing is staged yet: a failure here leaves the catalogue's files
    // untouched. It runs after the choice, so the new folder is not among the backups searched.
    r.undo = make_backup(fs, undo);
    const std::vector<SetFile> set = file_set(facts);
    std::vector<int> remove;
    std::vector<std::string> temps;
    std::unique_ptr<platform::Lock> writing;  // from the journal to the last rename
    try {
        for (const SetFile& f : set) {
            const std::string source = in_folder(chosen->folder, f.stored);
            if (!fs.exists(source)) {
                // Only noted here; the journal carries the slots, so the removals wait, like the
                // renames, until every copy is staged.
                if (fs.exists(f.name)) remove.push_back(f.slot);
                continue;
            }
            temps.push_back(storage::restore_temporary_name({f.slot, f.name}));
            copy_file_checked(fs, source, temps.back());
        }
        r.photos = stage_photos(fs, facts, chosen->folder);
        // Taken only now, because the copies so far went to temporary names: readers may go on
        // during the long part and are kept out just for the journal and the renames. It is held
        // until the function returns.
        writing = hold_for_writing(fs, facts);
        storage::write_restore_journal(fs, facts.names, remove);
    } catch (...) {
        // The catalogue's own files still have their contents at this point, so clearing away the
        // staged copies and the journal is enough to give up the restore.
        for (const std::string& t : temps) remove_quietly(fs, t);
        try {
            storage::finish_photo_restore(fs, facts.names, false);
        } catch (const Failure&) {
        }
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
    // restore_backup calls the storage function directly because it holds this lock already. A
    // caller with a shared hold must let it go first, as hold_for_reading does, or it would wait
    // for itself.
    const auto writing = hold_for_writing(fs, facts);
    return storage::finish_cut_short_restore(fs, facts.names, index::index_file_names(facts.names.catalogue_name)).state;
}

}  // namespace velm::utility
