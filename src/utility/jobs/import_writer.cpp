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

void ImportWriter::add(const ImportRow& row) {
    const RecordNumber n = next_ + static_cast<RecordNumber>(main_bytes_.size() / EntryRecord::length);
    storage::checked_record_number(n);
    // Every field is set, so the records hold nothing of another entry;
    // the reserved bytes stay zero, as a new entry's save leaves them.
    main_.clear();
    fill_page(main_, 1, row);
    main_.set_single(EntryRecord::prev_entry, static_cast<double>(n == first_entry_ ? start_.last_entry : n - 1));
    main_.set_single(EntryRecord::next_entry, static_cast<double>(n + 1));  // the batch's last: itself, when written
    main_.set_integer(EntryRecord::status, row.deleted ? storage::entry_status::deleted : storage::entry_status::in_use);
    append(main_bytes_, main_);
    if (storage::uses_advanced_file(start_.level)) {
        advanced_.clear();
        fill_page(advanced_, 2, row);
        advanced_.set_integer(AdvancedRecord::status, storage::entry_status::in_use);
        append(advanced_bytes_, advanced_);
    }
    if (storage::uses_insurance_file(start_.level)) {
        insurance_.clear();
        fill_page(insurance_, 3, row);
        insurance_.set_integer(InsuranceRecord::status, storage::entry_status::in_use);
        append(insurance_bytes_, insurance_);
    }
    if (row.deleted) ++batch_deleted_;
    if (main_bytes_.size() / EntryRecord::length >= start_.batch_entries) write_batch();
}

void ImportWriter::write_records(storage::CatalogueChange& change, RecordNumber first, RecordNumber count) {
    // The batch's newest entry points forward to itself.
    load(main_, main_bytes_, static_cast<std::size_t>(count - 1));
    main_.set_single(EntryRecord::next_entry, static_cast<double>(first + count - 1));
    std::memcpy(main_bytes_.data() + static_cast<std::size_t>(count - 1) * EntryRecord::length, main_.bytes().data(),
                EntryRecord::length);
    if (storage::uses_advanced_file(start_.level)) change.write_run(CatalogueFile::advanced, first, advanced_bytes_);
    if (storage::uses_insurance_file(start_.level)) {
        files_.use_insurance_file();
        change.write_run(CatalogueFile::insurance, first, insurance_bytes_);
    }
    change.write_run(CatalogueFile::main, first, main_bytes_);
}

void ImportWriter::sync_records() {
    if (storage::uses_advanced_file(start_.level)) files_.advanced_file().sync();
    if (storage::uses_insurance_file(start_.level)) {
        if (files_.shared_holds() != storage::SharedFile::insurance) files_.use_insurance_file();
        files_.insurance_file().sync();
    }
    files_.main_file().sync();
}

void ImportWriter::add_keys(RecordNumber first, RecordNumber count, const storage::RecordImage& before,
                            std::vector<RecordNumber>& keyed, std::optional<KeyFailure>& failure) {
    const KeptIndexes& kept = *start_.keys;
    for (RecordNumber i = 0; i < count; ++i) {
        const RecordNumber n = first + i;
        // A slot an entry held before may have left its keys behind.
        load(main_, before.bytes, static_cast<std::size_t>(i));
        if (const index::EntryKeys old = storage::key_texts(main_); index::holds_keys(old)) {
            const index::KeyUpkeep removed = index::remove_entry_keys(kept.store, kept.handles, old, n);
            if (!removed.ok()) {
                failure = KeyFailure{removed.code, removed.failed_index, n};
                return;
            }
        }
        load(main_, main_bytes_, static_cast<std::size_t>(i));
        const index::KeyUpkeep added = index::add_entry_keys(kept.store, kept.handles, storage::key_texts(main_), n);
        keyed.push_back(n);
        if (!added.ok()) {
            failure = KeyFailure{added.code, added.failed_index, n};
            return;
        }
    }
}

void ImportWriter::remove_keys(const std::vector<RecordNumber>& keyed) noexcept {
    try {
        for (const RecordNumber n : keyed) {
            load(main_, main_bytes_, static_cast<std::size_t>(n - next_));
            index::remove_entry_keys(start_.keys->store, start_.keys->handles, storage::key_texts(main_), n);
        }
    } catch (...) {  // what stays is a key without an entry: the check finds it, the rebuild mends it
    }
}

void ImportWriter::write_batch() {
    const auto count = static_cast<RecordNumber>(main_bytes_.size() / EntryRecord::length);
    if (count == 0) return;
    const RecordNumber first = next_, last = next_ + count - 1;
    const storage::RecordImage before = start_.keys ? files_.main_file().image(first, count) : storage::RecordImage{};

    storage::CatalogueChange records(files_);
    try {
        write_records(records, first, count);
        sync_records();
    } catch (...) {
        records.undo();
        throw;
    }
    std::vector<RecordNumber> keyed;
    std::optional<KeyFailure> failure;
    if (start_.keys) add_keys(first, count, before, keyed, failure);
    storage::CatalogueChange chain(files_);
    try {
        storage::chain_new_entries(files_, chain, last_entry_, first, last, static_cast<double>(last));
        files_.main_file().sync();
        files_.parameter_file().sync();
    } catch (...) {
        chain.undo();
        if (start_.keys) remove_keys(keyed);
        records.undo();
        throw;
    }
    last_entry_ = last;
    next_ = last + 1;
    made_ += static_cast<std::uint64_t>(count);
    made_deleted_ += batch_deleted_;
    batch_deleted_ = 0;
    main_bytes_.clear();
    advanced_bytes_.clear();
    insurance_bytes_.clear();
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
    write_batch();
    if (unsynced_changes_) {
        sync_records();
        unsynced_changes_ = 0;
    }
}

}  // namespace velm::utility
