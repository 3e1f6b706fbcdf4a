#pragma once
// Backups of a catalogue: copies of its files (main, DA2, DA3, PTO, the
// three index files and the settings file, those that exist, and its photos
// in a folder PHOTOS of the backup) in a folder
// BACKUP\NAME-YYYYMMDD-HHMMSS of the working folder, each copy pushed to the
// disk and read back against its original byte for byte; a list BACKUP.LST
// written last, under a temporary name then renamed, marks the backup whole.
// The list names each file and its size, then the catalogue's entry count
// and why the backup was made (doc/FORMATS.md); lists written before these
// two lines were added read as a count and a reason not known.
//
// A restore takes only a backup this program made of the catalogue in use: a
// folder of that pattern in BACKUP holding BACKUP.LST and the catalogue's
// main file. It copies nothing by a name found in a file: the names are the
// catalogue's own, derived as the programs derive them. It backs up the
// files as they are first (so a restore can be undone by restoring that
// backup), copies the backup's files beside the catalogue's under temporary
// names (NAME.R01 ...) and the backup's photos into PHOTOS\NAME.R09 (see
// storage/photo_files.hpp), each pushed to the disk and checked, writes a note
// NAME.RST, and only then renames them over the files, one by one; a file
// the backup does not hold is removed. A kill or a failure before the note
// leaves the catalogue as it was; after it, the next start of either program
// finishes the renames (storage/restore_journal.hpp). The caller holds the
// catalogue lock.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "storage/restore_journal.hpp"
#include "utility/jobs/catalogue_facts.hpp"

namespace velm::utility {

inline constexpr std::string_view backup_root = "BACKUP";
inline constexpr std::string_view backup_list_name = "BACKUP.LST";

// Why a backup was made (kept in its list, shown by the restore).
enum class BackupReason { unknown, by_hand, before_import, before_restore };

struct BackupOptions {
    CatalogueChoice catalogue;  // the one the settings name when empty
    BackupReason reason = BackupReason::by_hand;
    // The time in the folder's name, "YYYYMMDD-HHMMSS" (tests fix it).
    std::function<std::string()> stamp;
    // Called now and then: the file being copied (its name) and the share of
    // all the bytes done (0..1).
    std::function<void(std::string_view file, double fraction)> progress;
};

struct BackupResult {
    bool made = false;        // false: there is no catalogue (no main file)
    std::string folder;       // "VELM-20260102-030405"
    int files = 0;            // copied, the photos among them
    int photos = 0;           // of the files, the photos
    std::uint64_t bytes = 0;
    std::string path() const;  // "BACKUP\VELM-20260102-030405"
};

// Backs up the chosen catalogue. Throws Failure (a full disk: 61; a copy
// that reads back otherwise: 57), having removed what it made.
BackupResult make_backup(platform::FileSystem& fs, const BackupOptions& options = {});

struct BackupInfo {
    std::string folder;  // "VELM-20260102-030405"
    std::string when;    // "2026-01-02 03:04:05"
    int files = 0;
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> entries;  // the entry count; none in an older list
    BackupReason reason = BackupReason::unknown;
};

// The whole backups of the catalogue in use, the newest first.
std::vector<BackupInfo> list_backups(platform::FileSystem& fs, const CatalogueFacts& facts);

// How a backup's reason reads: "BY HAND", "BEFORE AN IMPORT", ... ("" when
// not known).
std::string_view reason_words(BackupReason reason);

struct PruneResult {
    std::vector<std::string> removed;  // the folders removed, the oldest first
    // Backups removed but for their folder, which holds files of someone
    // else's (left as they are).
    std::vector<std::string> kept_back;
};

// Removes the oldest whole backups of the catalogue beyond the newest
// `keep` (at least 1): in each, only the files a backup writes (the set's
// names and its list), then the folder when that leaves it empty. Nothing
// else is ever removed. Throws Failure.
PruneResult prune_backups(platform::FileSystem& fs, const CatalogueFacts& facts, std::size_t keep);

struct RestoreResult {
    bool restored = false;    // false: no such backup of this catalogue (nothing done)
    BackupResult undo;        // the backup of the files as they were
    int copied = 0;           // files put back
    int removed = 0;          // files removed (the backup did not hold them)
    int photos = 0;           // the backup's photos, which the catalogue has now (and no others)
};

// Restores the backup in BACKUP\folder of the chosen catalogue (the files
// as they are backed up first, their backup's reason "before a restore").
// Throws Failure; before the renames began, the catalogue is then as it was.
RestoreResult restore_backup(platform::FileSystem& fs, std::string_view folder, const BackupOptions& options = {});

using storage::CutShortRestore;

// Finishes (or clears away) a restore that a kill or a failure cut short
// (storage::finish_cut_short_restore for the catalogue in use). The caller
// holds the catalogue lock. Throws Failure.
CutShortRestore finish_cut_short_restore(platform::FileSystem& fs, const CatalogueFacts& facts);

// Copies a file to another (replacing it), pushes the copy to the disk and
// reads both back to compare them. Returns the bytes copied. Throws Failure
// (57 when they differ).
std::uint64_t copy_file_checked(platform::FileSystem& fs, std::string_view from, std::string_view to,
                                const std::function<void(std::uint64_t done)>& progress = {});

}  // namespace velm::utility
