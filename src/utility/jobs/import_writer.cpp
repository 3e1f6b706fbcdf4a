#include "utility/jobs/import_writer.hpp"

#include <algorithm>
#include <cstring>

namespace velm::utility {

using storage::AdvancedRecord;
using storage::CatalogueFile;
using storage::EntryRecord;
using storage::InsuranceRecord;

namespace {

void fill_page(storage::RecordBuffer& record, int page, const ImportRow& row) {
    for (std::size_t f = 0; f < catalogue_column_count; ++f)
        if (catalogue_columns[f].page == page) record.set_text(catalogue_columns[f].field, row.texts[f]);
}

void append(std::vector<std::byte>& out, const storage::RecordBuffer& record) {
    out.insert(out.end(), record.bytes().begin(), record.bytes().end());
}

// Record i of a run of records, into a record buffer (zero bytes where the
// run ends early).
void load(storage::RecordBuffer& record, std::span<const std::byte> run, std::size_t i) {
    const std::size_t length = record.size();
    const std::size_t at = std::min(run.size(), i * length);
    const std::size_t have = std::min(length, run.size() - at);
    record.clear();
    if (have) std::memcpy(record.bytes().data(), run.data() + at, have);
}

}  // namespace

ImportWriter::ImportWriter(storage::CatalogueFiles& files, const Start& start)
    : files_(files), start_(start), first_entry_(start.first_entry), last_entry_(start.last_entry),
      next_(start.first_entry), main_(EntryRecord::layout), advanced_(AdvancedRecord::layout),
      insurance_(InsuranceRecord::layout) {}

ImportWriter::~ImportWriter() {
    if (written_.records) written_.records->undo();
}

void ImportWriter::add(const ImportRow& row) {
    const RecordNumber n = storage::checked_record_number(next_);
    Batch& b = gathering_;
    if (b.count == 0) b.first = n;
    // Every field is set, so the records hold nothing of another entry;
    // the reserved bytes stay zero, as a new entry's save leaves them.
    main_.clear();
    fill_page(main_, 1, row);
    main_.set_single(EntryRecord::prev_entry, static_cast<double>(n == first_entry_ ? start_.last_entry : n - 1));
    main_.set_single(EntryRecord::next_entry, static_cast<double>(n + 1));  // the batch's last: itself, when written
    main_.set_integer(EntryRecord::status, row.deleted ? storage::entry_status::deleted : storage::entry_status::in_use);
    append(b.main, main_);
    if (storage::uses_advanced_file(start_.level)) {
        advanced_.clear();
        fill_page(advanced_, 2, row);
        advanced_.set_integer(AdvancedRecord::status, storage::entry_status::in_use);
        append(b.advanced, advanced_);
    }
    if (storage::uses_insurance_file(start_.level)) {
        insurance_.clear();
        fill_page(insurance_, 3, row);
        insurance_.set_integer(InsuranceRecord::status, storage::entry_status::in_use);
        append(b.insurance, insurance_);
    }
    if (row.deleted) ++b.deleted;
    ++b.count;
    ++next_;
    if (static_cast<std::size_t>(b.count) >= start_.batch_entries) flush();
}

// The batch written before is counted; the one gathered is written, and
// the disk starts taking it.
void ImportWriter::flush() {
    if (written_.count) complete(written_);
    if (gathering_.count == 0) return;
    write_records(gathering_);
    std::swap(gathering_, written_);
    gathering_ = Batch{};
}

void ImportWriter::write_records(Batch& b) {
    // The batch's newest entry points forward to itself.
    load(main_, b.main, static_cast<std::size_t>(b.count - 1));
    main_.set_single(EntryRecord::next_entry, static_cast<double>(b.first + b.count - 1));
    std::memcpy(b.main.data() + static_cast<std::size_t>(b.count - 1) * EntryRecord::length, main_.bytes().data(),
                EntryRecord::length);
    if (start_.keys) b.before = files_.main_file().image(b.first, b.count);
    b.records = std::make_unique<storage::CatalogueChange>(files_);
    storage::CatalogueChange& change = *b.records;
    try {
        if (storage::uses_advanced_file(start_.level)) {
            change.write_run(CatalogueFile::advanced, b.first, b.advanced);
            files_.advanced_file().start_sync();
        }
        if (storage::uses_insurance_file(start_.level)) {
            files_.use_insurance_file();
            change.write_run(CatalogueFile::insurance, b.first, b.insurance);
            files_.insurance_file().start_sync();
        }
        change.write_run(CatalogueFile::main, b.first, b.main);
        files_.main_file().start_sync();
    } catch (...) {
        change.undo();
        throw;
    }
}

void ImportWriter::sync_records() {
    if (storage::uses_advanced_file(start_.level)) files_.advanced_file().sync();
    if (storage::uses_insurance_file(start_.level)) {
        if (files_.shared_holds() != storage::SharedFile::insurance) files_.use_insurance_file();
        files_.insurance_file().sync();
    }
    files_.main_file().sync();
}

void ImportWriter::add_keys(const Batch& b, std::vector<RecordNumber>& keyed, std::optional<KeyFailure>& failure) {
    const KeptIndexes& kept = *start_.keys;
    for (RecordNumber i = 0; i < b.count; ++i) {
        const RecordNumber n = b.first + i;
        // A slot an entry held before may have left its keys behind.
        load(main_, b.before.bytes, static_cast<std::size_t>(i));
        if (const index::EntryKeys old = storage::key_texts(main_); index::holds_keys(old)) {
            const index::KeyUpkeep removed = index::remove_entry_keys(kept.store, kept.handles, old, n);
            if (!removed.ok()) {
                failure = KeyFailure{removed.code, removed.failed_index, n};
                return;
            }
        }
        load(main_, b.main, static_cast<std::size_t>(i));
        const index::KeyUpkeep added = index::add_entry_keys(kept.store, kept.handles, storage::key_texts(main_), n);
        keyed.push_back(n);
        if (!added.ok()) {
            failure = KeyFailure{added.code, added.failed_index, n};
            return;
        }
    }
}

void ImportWriter::remove_keys(const Batch& b, const std::vector<RecordNumber>& keyed) noexcept {
    try {
        for (const RecordNumber n : keyed) {
            load(main_, b.main, static_cast<std::size_t>(n - b.first));
            index::remove_entry_keys(start_.keys->store, start_.keys->handles, storage::key_texts(main_), n);
        }
    } catch (...) {  // what stays is a key without an entry: the check finds it, the rebuild mends it
    }
}

// The records are on the disk; then the keys, then the link, the newest
// entry and the count. These reach the disk with the next batch's records
// (or at the end): until then a power cut may leave the batch past the
// count, where the next start takes it in.
void ImportWriter::complete(Batch& b) {
    const RecordNumber last = b.first + b.count - 1;
    try {
        sync_records();
    } catch (...) {
        b.records->undo();
        throw;
    }
    std::vector<RecordNumber> keyed;
    std::optional<KeyFailure> failure;
    if (start_.keys) add_keys(b, keyed, failure);
    storage::CatalogueChange chain(files_);
    try {
        storage::chain_new_entries(files_, chain, last_entry_, b.first, last, static_cast<double>(last));
    } catch (...) {
        chain.undo();
        if (start_.keys) remove_keys(b, keyed);
        b.records->undo();
        throw;
    }
    last_entry_ = last;
    made_ += static_cast<std::uint64_t>(b.count);
    made_deleted_ += b.deleted;
    b = Batch{};
    unsynced_changes_ = 0;
    if (failure) throw *failure;
}

void ImportWriter::update(const ImportRow& row, const Verdict& v) {
    const RecordNumber n = v.entry;
    storage::RecordFile& main = files_.main_file();
    main.read(n);
    const index::EntryKeys old_keys = storage::key_texts(main.record());
    const bool fields = std::any_of(v.changed.begin(), v.changed.end(), [](bool c) { return c; });
    const std::int16_t status = v.deleted ? storage::entry_status::deleted : storage::entry_status::in_use;
    index::EntryKeys new_keys = old_keys;
    if (!fields) {
        // Only the status: as the entry form's delete key, the main record alone.
        storage::CatalogueChange change(files_);
        main.record().set_integer(EntryRecord::status, status);
        try {
            change.write(CatalogueFile::main, n);
        } catch (...) {
            change.undo();
            throw;
        }
    } else {
        if (storage::uses_advanced_file(start_.level)) files_.advanced_file().read(n);
        new_keys = storage::save_entry_records(
            files_, {n, false, start_.level}, [&](int page, storage::RecordBuffer& record) {
                for (std::size_t f = 0; f < catalogue_column_count; ++f) {
                    const CatalogueColumn& c = catalogue_columns[f];
                    if (c.page == page && (v.changed[f] || (page == 2 && v.fills_page_two))) record.set_text(c.field, row.texts[f]);
                }
                if (page == 1) record.set_integer(EntryRecord::status, status);
            });
    }
    ++changed_;
    if (++unsynced_changes_ >= start_.batch_entries) {
        sync_records();
        unsynced_changes_ = 0;
    }
    if (!start_.keys) return;
    // Only the keys whose text changed move: an empty key is passed over
    // by both (never in an index, never added).
    index::EntryKeys old_moved = old_keys, new_moved = new_keys;
    bool moves = false;
    for (std::size_t i = 0; i < old_keys.size(); ++i) {
        if (index::index_key(old_keys[i]) == index::index_key(new_keys[i])) old_moved[i].clear(), new_moved[i].clear();
        else moves = true;
    }
    if (!moves) return;
    const KeptIndexes& kept = *start_.keys;
    if (const index::KeyUpkeep removed = index::remove_entry_keys(kept.store, kept.handles, old_moved, n); !removed.ok())
        throw KeyFailure{removed.code, removed.failed_index, n};
    if (const index::KeyUpkeep added = index::add_entry_keys(kept.store, kept.handles, new_moved, n); !added.ok())
        throw KeyFailure{added.code, added.failed_index, n};
}

void ImportWriter::finish() {
    flush();
    if (written_.count) complete(written_);
    sync_records();
    if (made_) files_.use_parameter_file().sync();
    unsynced_changes_ = 0;
}

}  // namespace velm::utility
