#pragma once
// The rows of a spreadsheet file as the import takes them: the header row
// matched to the catalogue's columns, each row mapped to the texts it would
// save, and judged against the catalogue. Both passes of an import, the
// preview and the writing, go through these, so they take every row alike.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "utility/jobs/catalogue_columns.hpp"
#include "utility/jobs/catalogue_facts.hpp"
#include "utility/jobs/import_csv.hpp"

namespace velm::utility {

// A file no import could take, at a row.
struct RowError {
    std::uint64_t row;
    std::string text;
};

// What the rows of a file come to, counted and noted.
struct Tally {
    ImportPreview& p;
    std::size_t most_notes;
    void note(std::uint64_t row, std::string text) {
        if (p.notes.size() < most_notes) p.notes.push_back({row, std::move(text)});
        else ++p.notes_left_out;
    }
};

using FieldFlags = std::array<bool, catalogue_column_count>;

// The header row matched to the catalogue's columns, and the mapping of
// every row after it.
class RowMapper {
public:
    // Throws RowError (row 1) for a choice that names no heading of the
    // file, or no column of the catalogue.
    RowMapper(const std::vector<std::string>& header, const storage::FieldLabels& labels, int level, bool no_entries,
              const std::vector<ColumnChoice>& choices);

    const std::vector<ImportColumn>& columns() const { return columns_; }
    int level_after() const { return level_after_; }
    // Some column is one of the catalogue's (taken or not).
    bool any_known() const;
    // The fields the file has a column for.
    const FieldFlags& given() const { return given_; }

    // Maps a row into `out`; false (out unchanged but for its texts) for a
    // row of empty fields. Throws RowError when no import could take it.
    bool map(const std::vector<std::string>& fields, std::uint64_t row, Tally& tally, ImportRow& out) const;

    // Counts and notes what the mapping did to the fields a row writes,
    // in the order of the file's columns.
    void note_fields(const ImportRow& row, const FieldFlags& written, std::uint64_t row_number, Tally& tally) const;

private:
    std::vector<ImportColumn> columns_;
    FieldFlags given_{};
    int level_after_ = 0;
};

// 128 bits of a row's field texts: equal texts give equal prints, and two
// different rows the same print hardly ever (about once in 10^38 pairs).
struct Fingerprint {
    std::uint64_t a = 0, b = 0;
    auto operator<=>(const Fingerprint&) const = default;
};

// The entries there (saved or deleted) by their fields' print.
struct EntryFingerprints {
    struct Item {
        Fingerprint print;
        std::uint32_t entry;
    };
    std::vector<Item> items;  // in print order
    // The lowest-numbered entry with this print.
    std::optional<RecordNumber> find(const Fingerprint& print) const;
};

// What a row comes to against the catalogue.
struct Verdict {
    RowKind kind = RowKind::new_entry;
    RecordNumber entry = 0;   // changed, unchanged: the row's entry; duplicate: the entry it equals
    FieldFlags changed{};     // changed: the fields whose text it changes
    bool status_changes = false;
    bool deleted = false;        // changed: the entry is deleted afterwards
    bool fills_page_two = false; // changed: the entry holds no page-2 fields yet, so all of them are written
};

// The fields a row writes: every field of the file for a new entry, the
// changed ones for a change, none otherwise.
FieldFlags written_fields(const RowMapper& mapper, const struct Verdict& v);

class RowJudge {
public:
    // The prints of the entries there are made at the first new row of a
    // catalogue with entries (a pass over them), or by know_entries.
    RowJudge(platform::FileSystem& fs, const CatalogueFacts& facts, const RowMapper& mapper, RecordNumber entry_count);

    // Makes the prints of the entries there now: before an import changes
    // any, so that its new rows are judged against the entries the preview
    // saw.
    void know_entries();

    // Notes refusals and duplicates. Throws Failure when a catalogue file
    // cannot be read.
    Verdict judge(const ImportRow& row, std::uint64_t row_number, Tally& tally);

    // Rows refused for an entry number past the count: perhaps another
    // catalogue's numbers.
    std::uint64_t past_count() const { return past_count_; }

private:
    Verdict refuse(std::uint64_t row_number, Tally& tally, const std::string& why);
    Verdict judge_update(RecordNumber n, const ImportRow& row, std::uint64_t row_number, Tally& tally);

    platform::FileSystem& fs_;
    const CatalogueFacts& facts_;
    const RowMapper& mapper_;
    RecordNumber entry_count_;
    int pages_;
    std::unique_ptr<const EntryFingerprints> existing_;
    std::unique_ptr<EntryReader> entries_;
    std::vector<bool> named_;  // entries a row has named
    std::uint64_t past_count_ = 0;
};

}  // namespace velm::utility
