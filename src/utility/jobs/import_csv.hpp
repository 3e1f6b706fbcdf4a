#pragma once
// Import of a spreadsheet file into a catalogue, in two passes over the file.
//
// The preview reads the whole file and writes nothing: it matches the header
// row's headings to the catalogue's columns (without regard to case; a
// renamed field also answers to its default label; the caller's choices
// take a heading as another column or skip it; unknown headings are
// reported and skipped), maps every row as the import will (UTF-8 to code
// page 437 as the entry form takes typed characters, texts cut to their
// fields, sums of money checked), and judges it against the catalogue:
//   - a row whose ENTRY names an entry there (saved or deleted, within the
//     count) updates it: the fields the file has and whose text differs,
//     and the status when the row's STATUS says the other one (deleted:
//     marked deleted; saved: undeleted); a row that differs in nothing is
//     unchanged;
//   - a row without ENTRY, or with an empty one, is a new entry, unless it
//     equals an entry there in every field (a duplicate: skipped unless the
//     caller adds duplicates);
//   - a row whose ENTRY is not a number, a free entry, one past the count,
//     one of another status word, or an entry an earlier row names is
//     refused, with its row named; the others go on.
// It stops at the first row no import could take (the file's form is
// wrong), naming it.
//
// The import reads the file again and writes what the preview found, after
// a backup of the catalogue; when nothing changes (an unchanged export, say)
// it writes nothing at all. An update goes through the entry form's own save
// (storage::save_entry_records) and the keys of the fields it changed. New
// entries go in batches (import_writer.hpp): their records in one write per
// file, pushed to the disk, then their keys, then the link from the newest
// entry, the newest entry and the count. A failure at any point leaves every
// entry imported so far whole, linked and counted; a kill or a power cut
// may leave the last batches whole past the count, where the next start of
// either program (this import's too) takes them in. With the index feature
// on, the keys go into the
// indexes one by one; when the new entries are many (ImportOptions::
// rebuild_from), the index feature is switched off before the first write
// and the three indexes are built afresh from the entries after the last (as
// the rebuild does: temporary files, pushed to the disk, renamed), then the
// feature is switched on again, so that a kill in between leaves the feature
// off, never an index short of keys that the program trusts.
//
// A row's status "deleted" makes a deleted entry (kept in its slot, its keys
// in the indexes, as the entry form's delete leaves one); an empty status is
// "saved" for a new entry and leaves an entry there as it is. Into a
// catalogue without entries, columns of a level above the catalogue's raise
// its level (written before the first entry); into one with entries they are
// reported and skipped. A catalogue whose files are not there yet is made
// (its indexes are then left to the rebuild). The caller holds the
// catalogue lock; the import takes the save lock (catalogue_access.hpp)
// while it writes, so that readers beside never see a batch half made.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "utility/jobs/backups.hpp"
#include "utility/jobs/catalogue_columns.hpp"

namespace velm::utility {

enum class DuplicateRows { skip, add };

// A column taken otherwise than its heading says: the column headed
// `heading` (matched as headings are) is taken as the column `target` names
// (a field by its label, current or default, ENTRY or STATUS), or skipped
// when `target` is empty.
struct ColumnChoice {
    std::string heading;
    std::string target;
};

struct ImportOptions {
    CatalogueChoice catalogue;  // the one the settings name when empty
    // Called now and then with the share done (0..1); false stops the pass
    // (the import keeps the entries saved so far).
    std::function<bool(double fraction)> progress;
    BackupOptions backup;          // for the backup the import makes first
    std::size_t most_notes = 50;   // notes kept in the preview; the rest are counted
    std::uint64_t most_rows = 0;   // at most this many new entries (0: as many as the catalogue has room for)
    std::vector<ColumnChoice> choices;
    DuplicateRows duplicates = DuplicateRows::skip;
    // With the index feature on, the indexes are built afresh after the
    // rows instead of taking each key, when the new entries are at least
    // this many and at least an eighth of the entries there.
    std::uint64_t rebuild_from = 2000;
    // New entries written, and pushed to the disk, at a time.
    std::size_t batch_entries = 16384;
};

enum class ColumnUse {
    field,         // a field of the catalogue
    entry,         // the entry number column
    status,        // the status column
    unknown,       // a heading the catalogue has not: skipped
    skipped,       // skipped by a choice
    not_at_level,  // a field of a level above the catalogue's: skipped
    twice,         // a column already taken by an earlier one: skipped
};

struct ImportColumn {
    std::size_t number = 0;   // 1.. in the file
    std::string heading;      // as in the file (UTF-8)
    ColumnUse use = ColumnUse::unknown;
    std::size_t field = 0;    // ColumnUse::field: its index in catalogue_columns
    bool chosen = false;      // taken as a choice says
};

// One row as it will be saved: the code page 437 text of every field of
// catalogue_columns that the file has (the others empty), cut to its width,
// without trailing blanks.
struct ImportRow {
    std::array<std::string, catalogue_column_count> texts;
    // What the mapping did to each field's text, for the notes of a row
    // that writes the field.
    struct Mapped {
        bool not_number = false;    // a sum of money that is not a number, kept as text
        std::uint32_t replaced = 0; // characters not taken as they stand
        bool cut = false;           // cut to the field's width
    };
    std::array<Mapped, catalogue_column_count> mapped{};
    bool deleted = false;       // the status: deleted
    bool status_given = false;  // the row's status is not empty
    std::string entry;          // the ENTRY cell, blanks trimmed; empty: a new entry
};

enum class RowKind { new_entry, duplicate, changed, unchanged, refused };

struct ImportNote {
    std::uint64_t row = 0;
    std::string text;  // UTF-8
};

// A row of the preview's table: one that writes something.
struct PreviewRow {
    RowKind kind = RowKind::new_entry;
    std::int64_t entry = 0;  // changed: the entry it changes
    ImportRow row;
    bool deleted = false;    // the entry is deleted afterwards
};

struct ImportPreview {
    std::string error;            // why nothing can be imported (naming the row); empty when it can
    bool stopped = false;         // the progress callback stopped the preview
    std::vector<ImportColumn> columns;
    int level = 0;                // the catalogue's level
    int level_after = 0;          // its level after the import (raised for a catalogue without entries)
    std::uint64_t rows = 0;       // rows read (rows of empty fields left out)
    std::uint64_t new_rows = 0;   // rows that become new entries (duplicates left out)
    std::uint64_t new_deleted = 0;  // of them deleted
    std::uint64_t duplicates = 0;   // new rows equal to an entry there
    std::uint64_t duplicates_deleted = 0;  // of them deleted
    std::uint64_t changed = 0;    // rows that change an entry
    std::uint64_t unchanged = 0;  // rows equal to their entry
    std::uint64_t refused = 0;
    std::array<std::uint64_t, catalogue_column_count> changed_fields{};  // changed rows per field
    FieldHeadings headings;       // the catalogue's heading of each field
    std::uint64_t deleted_now = 0, undeleted = 0;  // changed rows that mark their entry deleted, undelete it
    std::uint64_t empty_rows = 0; // rows of empty fields, passed over
    std::uint64_t cut_fields = 0;
    std::uint64_t not_numbers = 0;  // sums of money that are not numbers (kept as text)
    std::uint64_t replaced = 0;     // characters the PC character set lacks (become ?), control characters (blanks)
    std::vector<ImportNote> notes;  // the first notes, by row
    std::uint64_t notes_left_out = 0;  // notes past the first ones
    std::vector<PreviewRow> first_rows;  // the first rows that write something
    std::uint64_t bytes = 0;      // the file's length
    std::int64_t first_entry = 0; // the number the first new entry gets
    std::int64_t entry_count = 0; // the entries there (the highest number a row may update)
    bool index_upkeep = false;    // the index feature is on: the import keeps the indexes
    bool new_catalogue = false;   // the catalogue's files are not there yet: the import makes them

    bool ok() const { return error.empty() && !stopped; }
    // The new entries the import makes, with duplicates skipped or added.
    std::uint64_t new_entries(DuplicateRows d) const { return new_rows + (d == DuplicateRows::add ? duplicates : 0); }
    bool writes_nothing(DuplicateRows d) const { return new_entries(d) == 0 && changed == 0; }
};

// The preview of importing the spreadsheet file at host_path into the
// catalogue named in the settings file. Never throws: a file that cannot be
// read is an error of the preview.
ImportPreview preview_import(platform::FileSystem& fs, std::string_view host_path, const ImportOptions& options = {});

// The fields the changed rows change, each with its count of rows, in the
// order of the columns, the status last: "VALUE 3, TYPE 1, STATUS 1".
std::string changed_fields_words(const ImportPreview& p);

// The header row of the file matched to the catalogue's columns (with the
// options' choices), and the first row's cells: what a screen shows to ask
// about the headings that name no column before the preview. Never throws.
struct ImportHeader {
    std::string error;  // empty when the header row was read
    std::vector<ImportColumn> columns;
    std::vector<std::string> first_row;  // UTF-8, as in the file; empty when there is none
    int pages = 1;  // the form pages whose fields a column can be taken as
};
ImportHeader read_import_header(platform::FileSystem& fs, std::string_view host_path, const ImportOptions& options = {});

enum class ImportOutcome {
    done,
    stopped,  // the progress callback stopped it: the entries so far stay
    changed,  // the file is not as the preview read it: the entries so far stay
    failed,   // a file or index failure: see error; the entries so far stay
};

struct ImportResult {
    ImportOutcome outcome = ImportOutcome::failed;
    BackupResult backup;           // made before the first write
    std::uint64_t imported = 0;    // new entries made
    std::uint64_t deleted = 0;     // of them deleted
    std::uint64_t changed = 0;     // entries changed
    std::int64_t first = 0, last = 0;  // the new entries' numbers (when imported > 0)
    std::uint64_t row = 0;         // the row where it stopped (not done)
    int error = 0;                 // failed: the error number, or the index code
    int failed_index = 0;          // failed in the index upkeep: the index (1..3); the entry is saved
    std::int64_t failed_entry = 0; // the entry whose keys that index could not take
    bool indexes_rebuilt = false;  // the indexes were built afresh after the rows
    bool index_feature_off = false;  // they could not be: the index feature is left off
    std::string why;               // changed: what the file says now
};

// Imports the file the preview read (which must be ok). Throws nothing: a
// failure is the result's.
ImportResult run_import(platform::FileSystem& fs, std::string_view host_path, const ImportPreview& preview,
                        const ImportOptions& options = {});

// What an import made of the rows, in words: "2 new (entries 31 to 32, 1
// deleted), 1 changed (VALUE 1), 9 unchanged, 0 refused, 1 duplicate
// skipped".
std::string import_words(const ImportPreview& p, const ImportResult& r, DuplicateRows duplicates);

// UTF-8 text as code page 437, as the entry form takes typed characters:
// accents composed with their letters, a close character where the page
// lacks one (cp437::typed_code); control characters become blanks, and a
// character without a form becomes "?". Adds to `replaced` each character
// not taken as it stands.
std::string typed_text(std::string_view utf8, std::uint64_t& replaced);
// The same into `out`, whose memory it keeps.
void typed_text(std::string_view utf8, std::string& out, std::uint64_t& replaced);

}  // namespace velm::utility
