#pragma once
// What an import writes: updates of entries there, through the entry form's
// own save, and new entries in batches.
//
// A batch of new entries: their advanced, insurance and main records each in
// one write (the main records last: until their status words are there the
// entries are not in use), pushed to the disk; then, with key upkeep, their
// keys; then the link from the newest entry to the first of them, the
// newest entry and the count, which reach the disk with the next batch's
// records (and at the end). The disk takes a batch's records while the next
// batch is gathered: the sync that waits for them comes when the next one is
// full, just before its records are written.
//
// The records hold their own links already: each entry points back to the
// one before it and forward to the one after it, the batch's last to itself,
// as entries saved one by one leave them. A kill or a power cut before the
// count is on the disk leaves whole entries past it, linked back, whose keys
// (when kept) are in the indexes or not: the next start of either program
// takes them in (storage/uncounted_entries.hpp), keys and all. A failure
// puts the batch back whole (records, keys, links).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "index/index_store.hpp"
#include "index/key_indexes.hpp"
#include "storage/catalogue_files.hpp"
#include "utility/jobs/import_rows.hpp"

namespace velm::utility {

// An index that could not take an entry's keys; the entry is saved.
struct KeyFailure {
    int code = 0;
    int index = 0;  // 1..3
    RecordNumber entry = 0;
};

// The open indexes whose keys an import keeps.
struct KeptIndexes {
    index::IndexStore& store;
    const index::IndexHandles& handles;
};

class ImportWriter {
public:
    struct Start {
        std::size_t batch_entries = 16384;  // new entries per batch, pushed to the disk at once
        int level = 0;
        RecordNumber first_entry = 1;  // the number the first new entry gets
        RecordNumber last_entry = 1;   // the newest entry before them
        const KeptIndexes* keys = nullptr;  // null: no key upkeep
    };

    // `files` holds the catalogue open (storage::open_catalogue).
    ImportWriter(storage::CatalogueFiles& files, const Start& start);
    // A batch written and not yet counted (a failure came before finish)
    // is put back.
    ~ImportWriter();
    ImportWriter(const ImportWriter&) = delete;
    ImportWriter& operator=(const ImportWriter&) = delete;

    // Takes a new entry; a full batch is written. Throws Failure (the batch
    // put back), KeyFailure (the batch saved, counted).
    void add(const ImportRow& row);
    // Changes an entry as the verdict says. Throws Failure (the entry as it
    // was), KeyFailure (the entry saved).
    void update(const ImportRow& row, const Verdict& v);
    // Writes the new entries taken and pushes every change to the disk.
    // Throws as add.
    void finish();

    std::uint64_t made() const { return made_; }        // new entries written
    std::uint64_t made_deleted() const { return made_deleted_; }
    std::uint64_t changed() const { return changed_; }  // entries changed
    RecordNumber first_entry() const { return first_entry_; }
    RecordNumber last_made() const { return last_entry_; }  // the newest entry (the last new one, when made() > 0)

private:
    // New entries gathered, or written and not yet counted.
    struct Batch {
        RecordNumber first = 0, count = 0;
        std::uint64_t deleted = 0;
        std::vector<std::byte> main, advanced, insurance;  // the records, back to back
        std::unique_ptr<storage::CatalogueChange> records;  // their writes, to put back
        storage::RecordImage before;                        // the main records they replaced
    };

    void flush();
    void write_records(Batch& b);
    void complete(Batch& b);
    void add_keys(const Batch& b, std::vector<RecordNumber>& keyed, std::optional<KeyFailure>& failure);
    void remove_keys(const Batch& b, const std::vector<RecordNumber>& keyed) noexcept;
    void sync_records();

    storage::CatalogueFiles& files_;
    Start start_;
    RecordNumber first_entry_;
    RecordNumber last_entry_;       // the newest entry chained so far
    RecordNumber next_;             // the number of the next new entry
    storage::RecordBuffer main_, advanced_, insurance_;
    Batch gathering_, written_;
    std::uint64_t made_ = 0, made_deleted_ = 0, changed_ = 0;
    std::uint64_t unsynced_changes_ = 0;
};

}  // namespace velm::utility
