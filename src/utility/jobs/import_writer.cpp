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

ImportWriter::~ImportWriter() = default;  // a change not committed goes back with it

void ImportWriter::add(const ImportRow& row) {
    const RecordNumber n = storage::checked_record_number(next_);
    commit_updates();  // a batch of new entries is a change of its own
    Batch& b = batch_;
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
    if (static_cast<std::size_t>(b.count) >= start_.batch_entries) write_batch();
}

// The batch gathered, as one change: records, keys, links and count.
void ImportWriter::write_batch() {
    Batch& b = batch_;
    if (b.count == 0) return;
    const RecordNumber last = b.first + b.count - 1;
    // The batch's newest entry points forward to itself.
    load(main_, b.main, static_cast<std::size_t>(b.count - 1));
    main_.set_single(EntryRecord::next_entry, static_cast<double>(last));
    std::memcpy(b.main.data() + static_cast<std::size_t>(b.count - 1) * EntryRecord::length, main_.bytes().data(),
                EntryRecord::length);
    storage::CatalogueChange change(files_);
    if (storage::uses_advanced_file(start_.level)) change.write_run(CatalogueFile::advanced, b.first, b.advanced);
    if (storage::uses_insurance_file(start_.level)) {
        files_.use_insurance_file();
        change.write_run(CatalogueFile::insurance, b.first, b.insurance);
    }
    // The main records the batch replaces: a slot an entry held before may
    // have left its keys behind.
    const storage::RecordImage before = start_.keys ? files_.main_file().image(b.first, b.count) : storage::RecordImage{};
    change.write_run(CatalogueFile::main, b.first, b.main);
    std::optional<KeyFailure> failure;
    if (start_.keys) add_keys(before, failure);
    storage::chain_new_entries(files_, change, last_entry_, b.first, last, static_cast<double>(last));
    change.commit();  // a failure before or in it takes the whole batch back
    last_entry_ = last;
    made_ += static_cast<std::uint64_t>(b.count);
    made_deleted_ += b.deleted;
    b = Batch{};
    if (failure) throw *failure;
}

void ImportWriter::add_keys(const storage::RecordImage& before, std::optional<KeyFailure>& failure) {
    const KeptIndexes& kept = *start_.keys;
    const Batch& b = batch_;
    for (RecordNumber i = 0; i < b.count; ++i) {
        const RecordNumber n = b.first + i;
        load(main_, before.bytes, static_cast<std::size_t>(i));
        if (const index::EntryKeys old = storage::key_texts(main_); index::holds_keys(old)) {
            const index::KeyUpkeep removed = index::remove_entry_keys(kept.store, kept.handles, old, n);
            if (!removed.ok()) {
                failure = KeyFailure{removed.code, removed.failed_index, n};
                return;
            }
        }
        load(main_, b.main, static_cast<std::size_t>(i));
        const index::KeyUpkeep added = index::add_entry_keys(kept.store, kept.handles, storage::key_texts(main_), n);
        if (!added.ok()) {
            failure = KeyFailure{added.code, added.failed_index, n};
            return;
        }
    }
}

// The updates gathered so far, on the disk.
void ImportWriter::commit_updates() {
    if (!updates_) return;
    const std::unique_ptr<storage::CatalogueChange> updates = std::move(updates_);
    uncommitted_updates_ = 0;
    updates->commit();
}

void ImportWriter::update(const ImportRow& row, const Verdict& v) {
    if (!updates_) updates_ = std::make_unique<storage::CatalogueChange>(files_);
    // The row's records and keys are one part of the updates' change: on a
    // failure that part goes back (the entry as it was) and the rows before
    // it are committed.
    storage::CatalogueChange row_change(files_);
    try {
        update_entry(row, v);
    } catch (const KeyFailure&) {
        row_change.commit();  // the entry is saved, as the key failure says
        commit_updates();
        throw;
    } catch (...) {
        row_change.undo();
        commit_updates();
        throw;
    }
    row_change.commit();
    ++changed_;
    // The change holds what it writes in memory until it commits: a few
    // kilobytes a row.
    constexpr std::uint64_t updates_per_change = 1024;
    if (++uncommitted_updates_ >= std::min<std::uint64_t>(start_.batch_entries, updates_per_change)) commit_updates();
}

void ImportWriter::update_entry(const ImportRow& row, const Verdict& v) {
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
        change.write(CatalogueFile::main, n);
        change.commit();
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
    commit_updates();
    write_batch();
}

}  // namespace velm::utility
