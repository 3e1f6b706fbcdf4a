#pragma once
// What an import writes: updates of entries there, through the entry form's
// own save, and new entries in batches.
//
// A batch of new entries is one change of the catalogue
// (storage::CatalogueChange: on the disk whole or not at all, whatever cuts
// it off): their advanced, insurance and main records, each file's in one
// write; with key upkeep their keys (the index store shares the change);
// then the link from the newest entry to the first of them, the newest
// entry and the count. A failure, a kill or a power cut leaves the batches
// before it whole, linked, counted and keyed, and nothing of the batch it
// met.
//
// The records hold their own links already: each entry points back to the
// one before it and forward to the one after it, the batch's last to itself,
// as entries saved one by one leave them.
//
// Updates of entries there are changes too, a row's records and its keys
// together, gathered into one change of up to a batch of rows (at most
// 1,024), so that the disk is waited for once a batch and not once a row.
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
    // What is not committed (a failure came before finish) goes back.
    ~ImportWriter();
    ImportWriter(const ImportWriter&) = delete;
    ImportWriter& operator=(const ImportWriter&) = delete;

    // Takes a new entry; a full batch is written. Throws Failure (nothing of
    // the batch written), KeyFailure (the batch saved, counted).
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
    // New entries gathered.
    struct Batch {
        RecordNumber first = 0, count = 0;
        std::uint64_t deleted = 0;
        std::vector<std::byte> main, advanced, insurance;  // the records, back to back
    };

    void write_batch();
    void add_keys(const storage::RecordImage& before, std::optional<KeyFailure>& failure);
    void commit_updates();
    void update_entry(const ImportRow& row, const Verdict& v);

    storage::CatalogueFiles& files_;
    Start start_;
    RecordNumber first_entry_;
    RecordNumber last_entry_;       // the newest entry chained so far
    RecordNumber next_;             // the number of the next new entry
    storage::RecordBuffer main_, advanced_, insurance_;
    Batch batch_;
    std::uint64_t made_ = 0, made_deleted_ = 0, changed_ = 0;
    std::unique_ptr<storage::CatalogueChange> updates_;  // the updates not yet committed
    std::uint64_t uncommitted_updates_ = 0;
};

}  // namespace velm::utility
