#pragma once
// The last step of a restore of a backup, shared by both programs. A restore
// copies the backup's files beside the catalogue's under temporary names
// (NAME.R01 .. NAME.R08), each pushed to the disk, then writes the journal
// NAME.RST beside the main file ("REMOVE", the slots of the files the backup
// does not hold, CR LF, "END", CR LF; pushed to the disk), then renames the
// copies over the files one by one, removes the files the journal names and
// the journal last; the photos a restore put in PHOTOS\NAME.R09 are moved in
// before the journal goes (photo_files.hpp). A kill or a failure before the journal is whole leaves
// the catalogue as it was; after it, whichever program next takes the
// catalogue's lock finishes the renames before it opens a file of the set.
#include <array>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "storage/catalogue_names.hpp"

namespace velm::storage {

// The three key index files as on disk ("VELMXX01.NDX"); empty strings for
// a catalogue name that gives no index names.
using IndexFileNames = std::array<std::string, 3>;

// One file of a catalogue's set; `slot` numbers it in the temporary names.
struct SetFile {
    int slot;
    std::string name;  // its DOS name where the catalogue keeps it, no trailing blanks
};

// Slots: 1 main, 2 DA2, 3 DA3, 4 PTO, 5 to 7 the index files (those named),
// 8 the settings file.
std::vector<SetFile> catalogue_file_set(const CatalogueNames& names, const IndexFileNames& index_files);

// "VELM.R05" for slot 5 of VELM.DAT's set: beside the file it replaces.
std::string restore_temporary_name(const SetFile& file);
// "VELM.RST" beside the main file.
std::string restore_journal_name(const CatalogueNames& names);

// Writes the journal whole (the slots of the files to remove) and pushes it
// to the disk. Throws Failure; a journal cut short is not whole.
void write_restore_journal(platform::FileSystem& fs, const CatalogueNames& names, const std::vector<int>& remove);

enum class CutShortRestore {
    none,       // nothing was cut short
    finished,   // the renames of a restore are done now
    abandoned,  // a restore cut short before its journal was whole: its copies are gone
};

struct RestoreFinish {
    CutShortRestore state = CutShortRestore::none;
    int copied = 0;   // copies renamed over their files
    int removed = 0;  // files removed (the backup did not hold them)
};

// Settles the journals of the catalogue's changes (its own, names.
// journal, and each index file's; storage/journaled_files.hpp) that a cut
// left behind.
void settle_change_journals(platform::FileSystem& fs, const CatalogueNames& names, const IndexFileNames& index_files);

// True when a cut left something for finish_cut_short_restore to settle: a
// restore's journal, or a change journal that is not void. Never throws.
bool cut_short_work_left(platform::FileSystem& fs, const CatalogueNames& names, const IndexFileNames& index_files);

// Every change of the set that a cut left half made is settled here, when
// a program takes the catalogue's lock: first the change journals, then a
// restore. Finishes a restore whose journal is whole (the renames, the
// removals, then the journal removed), or clears away one cut short before
// (its copies and a journal without "END"). The caller holds the catalogue
// lock and has no file of the set open for writing. Throws Failure; what a
// failure leaves, the next call finishes.
RestoreFinish finish_cut_short_restore(platform::FileSystem& fs, const CatalogueNames& names,
                                       const IndexFileNames& index_files);

}  // namespace velm::storage
