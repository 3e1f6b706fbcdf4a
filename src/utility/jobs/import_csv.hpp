#pragma once
// Import of a spreadsheet file into a catalogue, in two passes over the file.
//
// The preview reads the whole file and writes nothing: it matches the header
// row's headings to the catalogue's columns (without regard to case; a
// renamed field also answers to its default label; unknown headings are
// reported and skipped), maps every row as the import will (UTF-8 to code
// page 437 as the entry form takes typed characters, texts cut to their
// fields, sums of money checked), and stops at the first row no import could
// take, naming it. The import reads the file again and appends each row as a
// new entry through the entry form's own save (storage::save_entry_records:
// the entry's records, then its link, the newest entry and the count) and
// its index upkeep when the index feature is on, after a backup of the
// catalogue. A kill or a failure at any point leaves every entry imported so
// far whole and linked, and the count true; an index it could not bring up
// to date is reported (the check finds it, the rebuild mends it).
//
// A row's status "deleted" makes a deleted entry (kept in its slot, its keys
// in the indexes, as the entry form's delete leaves one), so an export of
// every entry comes back as it went; an empty status is "saved". Into a
// catalogue without entries, columns of a level above the catalogue's raise
// its level (written before the first entry); into one with entries they are
// reported and skipped. A catalogue whose files are not there yet is made
// (its indexes are then left to the rebuild). The caller holds the
// catalogue lock.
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

struct ImportOptions {
    CatalogueChoice catalogue;  // the one the settings name when empty
    // Called now and then with the share of the file read (0..1); false
    // stops the pass (the import keeps the entries saved so far).
    std::function<bool(double fraction)> progress;
    BackupOptions backup;          // for the backup the import makes first
    std::size_t most_notes = 50;   // notes kept in the preview; the rest are counted
    std::uint64_t most_rows = 0;   // at most this many rows (0: as many as the catalogue has room for)
};

enum class ColumnUse {
    field,         // a field of the catalogue
    status,        // the status column
    unknown,       // a heading the catalogue has not: skipped
    not_at_level,  // a field of a level above the catalogue's: skipped
    twice,         // a heading already taken by an earlier column: skipped
};

struct ImportColumn {
    std::size_t number = 0;   // 1.. in the file
    std::string heading;      // as in the file (UTF-8)
    ColumnUse use = ColumnUse::unknown;
    std::size_t field = 0;    // ColumnUse::field: its index in catalogue_columns
};

// One row as it will be saved: the code page 437 text of every field of
// catalogue_columns (those the file lacks empty), cut to its width.
struct ImportRow {
    std::array<std::string, catalogue_column_count> texts;
    bool deleted = false;
};

struct ImportNote {
    std::uint64_t row = 0;
    std::string text;  // UTF-8
};

struct ImportPreview {
    std::string error;            // why nothing can be imported (naming the row); empty when it can
    bool stopped = false;         // the progress callback stopped the preview
    std::vector<ImportColumn> columns;
    int level = 0;                // the catalogue's level
    int level_after = 0;          // its level after the import (raised for a catalogue without entries)
    std::uint64_t rows = 0;       // entries to make
    std::uint64_t deleted = 0;    // of them deleted
    std::uint64_t empty_rows = 0; // rows of empty fields, passed over
    std::uint64_t cut_fields = 0;
    std::uint64_t not_numbers = 0;  // sums of money that are not numbers (kept as text)
    std::uint64_t replaced = 0;     // characters the PC character set lacks (become ?), control characters (blanks)
    std::vector<ImportNote> notes;  // the first notes, by row
    std::uint64_t notes_left_out = 0;  // notes past the first ones
    std::vector<ImportRow> first_rows;  // the first five rows
    std::uint64_t bytes = 0;      // the file's length
    std::int64_t first_entry = 0; // the number the first entry gets
    bool index_upkeep = false;    // the index feature is on: the import keeps the indexes
    bool new_catalogue = false;   // the catalogue's files are not there yet: the import makes them
    bool ok() const { return error.empty() && !stopped; }
};

// The preview of importing the spreadsheet file at host_path into the
// catalogue named in the settings file. Never throws: a file that cannot be
// read is an error of the preview.
ImportPreview preview_import(platform::FileSystem& fs, std::string_view host_path, const ImportOptions& options = {});

enum class ImportOutcome {
    done,
    stopped,  // the progress callback stopped it: the entries so far stay
    changed,  // the file is not as the preview read it: the entries so far stay
    failed,   // a file or index failure: see error; the entries so far stay
};

struct ImportResult {
    ImportOutcome outcome = ImportOutcome::failed;
    BackupResult backup;           // made before the first entry
    std::uint64_t imported = 0;    // entries made
    std::uint64_t deleted = 0;     // of them deleted
    std::int64_t first = 0, last = 0;  // their numbers (when imported > 0)
    std::uint64_t row = 0;         // the row where it stopped (not done)
    int error = 0;                 // failed: the error number, or the index code
    int failed_index = 0;          // failed in the index upkeep: the index (1..3); the entry is saved
    std::string why;               // changed: what the file says now
};

// Imports the file the preview read (which must be ok). Throws nothing: a
// failure is the result's.
ImportResult run_import(platform::FileSystem& fs, std::string_view host_path, const ImportPreview& preview,
                        const ImportOptions& options = {});

// UTF-8 text as code page 437, as the entry form takes typed characters:
// accents composed with their letters, a close character where the page
// lacks one (cp437::typed_code); control characters become blanks, and a
// character without a form becomes "?". Adds to `replaced` each character
// not taken as it stands.
std::string typed_text(std::string_view utf8, std::uint64_t& replaced);

}  // namespace velm::utility
