/*
 * Brings a CSV file's rows into a catalogue in separate passes: read_import_header looks at the
 * header and the first row, preview_import judges the rows without writing them, and run_import
 * reads the file again and writes. In both longer passes RowMapper turns the fields into an
 * ImportRow and RowJudge gives it a verdict. The preview is the run's yardstick: file size,
 * columns and row counts must agree with it, or the run ends as changed. Index keys are kept row
 * by row or, for a large import, built afresh after the rows with the index feature off meanwhile.
 */
#include "utility/jobs/import_csv.hpp"

#include <algorithm>
#include <new>
#include <optional>

#include "errors/failure.hpp"
#include "index/index_store.hpp"
#include "index/key_indexes.hpp"
#include "storage/uncounted_entries.hpp"
#include "utility/jobs/catalogue_access.hpp"
#include "utility/jobs/catalogue_facts.hpp"
#include "utility/jobs/csv.hpp"
#include "utility/jobs/import_rows.hpp"
#include "utility/jobs/import_writer.hpp"
#include "utility/jobs/index_feature.hpp"
#include "utility/jobs/rebuild.hpp"
#include "utility/jobs/report_text.hpp"

namespace velm::utility {

using storage::EntryRecord;
using storage::RecordNumber;

namespace {

constexpr std::size_t preview_rows = 5;
constexpr std::uint64_t tick_rows = 256;
constexpr double rows_share_with_rebuild = 0.8;  // of the bar, when the indexes are built afresh after the rows

// The catalogue as an import finds it before it reads a row.
struct Catalogue {
    CatalogueFacts facts;
    RecordNumber highest = 0;      // the highest entry whose status counts it in use (1..12)
    RecordNumber entry_count = 0;  // the count a sound catalogue holds
};

Catalogue read_catalogue(platform::FileSystem& fs, const CatalogueChoice& catalogue) {
    Catalogue c{read_catalogue_facts(fs, catalogue)};
    if (c.facts.main_file) {
        const auto main = open_main_file(fs, c.facts);
        // Walks back from the last record and stops at the first occupied one: with 10 records of
        // which the last two are free, three reads give highest 8. Without a main file highest
        // stays 0, the same as for a catalogue with no occupied entry.
        for (RecordNumber n = c.facts.records; n >= 1; --n) {
            main->read(n);
            if (occupied(main->record().integer(EntryRecord::status))) {
                c.highest = n;
                break;
            }
        }
    }
    c.entry_count = sound_entry_count(c.facts.parameters.entry_count, c.facts.records, c.highest);
    return c;
}

std::string failure_words(int number) { return "error " + std::to_string(number) + " (" + std::string(error_words(number)) + ")"; }

// Why the index feature, when on, cannot be kept by an import.
std::string index_problem(platform::FileSystem& fs, const CatalogueFacts& facts) {
    // Names only the first index that is not sound; an empty result means that none stands in the
    // way.
    for (const IndexState& s : inspect_indexes(fs, facts)) {
        if (s.condition == IndexCondition::sound) continue;
        const std::string what = s.condition == IndexCondition::missing ? "is missing" : s.condition == IndexCondition::damaged ? "is damaged" : "has no file name";
        return "the index feature is on, but index " + std::to_string(s.number) + (s.file.empty() ? "" : " (" + s.file + ")") +
               " " + what + ": rebuild the indexes, or turn the index feature off, first";
    }
    return {};
}

// Why a file to import cannot be opened: the host file system opens only a
// plain file for reading (a pipe, a device or a folder is refused at once).
std::string open_problem(int number) {
    if (number == error::bad_file_mode || number == error::path_file_access_error)
        return "the file is not a plain file (a pipe, a device or a folder?): save it as a file first";
    return "the file cannot be read: " + failure_words(number);
}

std::string no_known_heading(const std::vector<std::string>& header) {
    // Split at commas, a header such as ENTRY;TYPE comes out as a single field with the separator
    // still inside, which tells this case from a header row that is missing.
    const bool other_separator = header.size() == 1 && header[0].find_first_of(";\t") != std::string::npos;
    return other_separator ? "row 1: the fields are not separated by commas (save the file as CSV with commas)"
                           : "row 1: no heading is one of this catalogue's (ENTRY, TYPE, DESCRIPTION, ..., STATUS): "
                             "the header row is missing";
}

bool tick(const ImportOptions& options, std::uint64_t rows, const csv::Reader& reader, std::uint64_t bytes, double share) {
    // Returns false only when the callback asks to stop, and the callback is asked at every 256th
    // row, so a stop can take effect up to 255 rows late.
    if (!options.progress || rows % tick_rows != 0) return true;
    // The bar follows bytes, as the number of rows is not known beforehand: 500 of 1000 bytes at a
    // share of 0.8 shows 0.4. A length of zero counts as all read, which avoids the division.
    return options.progress(share * (bytes ? static_cast<double>(reader.bytes_read()) / static_cast<double>(bytes) : 1.0));
}

// A duplicate is not among these even when the option adds duplicates, so the preview's sample
// rows leave it out.
bool writes(RowKind kind) { return kind == RowKind::new_entry || kind == RowKind::changed; }

}  // namespace

std::string changed_fields_words(const ImportPreview& p) {
    std::string words;
    auto add = [&](std::string_view name, std::uint64_t n) {
        if (n == 0) return;
        words += (words.empty() ? "" : ", ") + std::string(name) + " " + grouped(n);
    };
    // Headings and counts run in the same column order, and a field with no change is left out.
    // The status has no place among them and is added last: 1 entry deleted and 2 undeleted count
    // as 3 under its heading.
    for (std::size_t f = 0; f < catalogue_column_count; ++f) add(p.headings[f], p.changed_fields[f]);
    add(status_header, p.deleted_now + p.undeleted);
    return words;
}

std::string import_words(const ImportPreview& p, const ImportResult& r, DuplicateRows duplicates) {
    const auto number = [](std::int64_t n) { return grouped(static_cast<std::uint64_t>(n)); };
    // Three new entries from 11 to 13, one of them deleted, read as "3 new (entries 11 to 13, 1
    // deleted)"; with none new the brackets are left out, since first and last are set only when
    // something was imported.
    std::string words = grouped(r.imported) + " new";
    if (r.imported) {
        words += r.imported == 1 ? " (entry " + number(r.first) : " (entries " + number(r.first) + " to " + number(r.last);
        words += (r.deleted ? ", " + grouped(r.deleted) + " deleted" : std::string()) + ")";
    }
    words += ", " + grouped(r.changed) + " changed";
    // The counts by field come from the preview, so they are shown only when the run wrote as many
    // changes as the preview found; after a partial run they would say too much.
    if (r.changed && r.changed == p.changed) words += " (" + changed_fields_words(p) + ")";
    // These two are the preview's counts too, and so cover the whole file even when the run ended
    // early.
    words += ", " + grouped(p.unchanged) + " unchanged, " + grouped(p.refused) + " refused";
    if (p.duplicates)
        words += ", " + grouped(p.duplicates) + (p.duplicates == 1 ? " duplicate" : " duplicates") +
                 (duplicates == DuplicateRows::add ? " added" : " skipped");
    return words;
}

namespace {

// How far a pass over the file has got, for the words of a failure.
enum class Stage { catalogue, opening, reading };

// Runs a pass over the file: the words of what stopped it, empty when
// nothing did.
template <class Pass>
std::string pass_error(const Stage& stage, Pass&& pass) {
    // The stage comes by reference because the pass moves it on while it runs: the value seen in a
    // handler is the one at the moment of the throw, and it decides whether a Failure is put down
    // to the catalogue, the opening or the reading.
    try {
        pass();
        return {};
    } catch (const csv::CsvError& e) {
        return csv::error_text(e);
    } catch (const RowError& e) {
        return e.text;
    } catch (const Failure& f) {
        switch (stage) {
            case Stage::catalogue: return "the catalogue cannot be read: " + failure_words(f.number);
            case Stage::opening: return open_problem(f.number);
            case Stage::reading: break;
        }
        return "the file or the catalogue cannot be read: " + failure_words(f.number);
    } catch (const std::bad_alloc&) {
        return "there is not memory enough to read the file";
    }
}

}  // namespace

ImportHeader read_import_header(platform::FileSystem& fs, std::string_view host_path, const ImportOptions& options) {
    ImportHeader h;
    Stage stage = Stage::catalogue;
    h.error = pass_error(stage, [&] {
        const Catalogue cat = read_catalogue(fs, options.catalogue);
        stage = Stage::opening;
        auto file = fs.open_path(host_path, platform::OpenMode::read_only);
        stage = Stage::reading;
        csv::Reader reader(*file);
        std::vector<std::string> header;
        if (!reader.next(header)) throw RowError{1, "the file is empty: there is no header row"};
        const RowMapper mapper(header, cat.facts.parameters.labels, cat.facts.parameters.level, cat.highest == 0, options.choices);
        h.columns = mapper.columns();
        // Without an occupied entry the pages are 3 whatever the level says; otherwise the level
        // decides them.
        h.pages = cat.highest == 0 ? 3 : pages_of_level(cat.facts.parameters.level);
        try {
            // A file with a header and nothing after it is no error here, only an empty first row;
            // preview_import is the one that refuses it.
            if (!reader.next(h.first_row)) h.first_row.clear();
        } catch (const csv::CsvError&) {  // a bad first row is the preview's to name
            h.first_row.clear();
        }
    });
    return h;
}

ImportPreview preview_import(platform::FileSystem& fs, std::string_view host_path, const ImportOptions& options) {
    ImportPreview p;
    // The judge and the mapper report through the tally, which is tied to the preview being filled
    // and to the caller's limit on notes.
    Tally tally{p, options.most_notes};
    Stage stage = Stage::catalogue;
    p.error = pass_error(stage, [&] {
        const Catalogue cat = read_catalogue(fs, options.catalogue);
        const CatalogueFacts& facts = cat.facts;
        p.level = facts.parameters.level;
        p.headings = field_headings(facts.parameters.labels);
        p.new_catalogue = !facts.main_file;
        // A catalogue the import makes has no index files yet: the rebuild
        // makes them afterwards.
        p.index_upkeep = facts.settings.index_on && facts.main_file;
        if (p.index_upkeep) {
            // Row 0 marks an error that belongs to no row of the file. It is thrown before the
            // file is even opened.
            if (std::string why = index_problem(fs, facts); !why.empty()) throw RowError{0, std::move(why)};
        }
        p.entry_count = cat.entry_count;
        p.first_entry = cat.entry_count + 1;
        const std::uint64_t room = static_cast<std::uint64_t>(storage::max_record_number - cat.entry_count);
        // A most_rows of 0 sets no limit of its own, so only the free record numbers count: with
        // room for 500 and most_rows 200 the limit is 200, with most_rows 0 it is 500.
        const std::uint64_t most = options.most_rows ? std::min(options.most_rows, room) : room;

        stage = Stage::opening;
        auto file = fs.open_path(host_path, platform::OpenMode::read_only);
        stage = Stage::reading;
        p.bytes = file->size();
        csv::Reader reader(*file);
        std::vector<std::string> fields;
        if (!reader.next(fields)) throw RowError{1, "the file is empty: there is no header row"};
        const RowMapper mapper(fields, facts.parameters.labels, p.level, cat.highest == 0, options.choices);
        p.columns = mapper.columns();
        p.level_after = mapper.level_after();
        if (!mapper.any_known()) throw RowError{1, no_known_heading(fields)};
        RowJudge judge(fs, facts, mapper, cat.entry_count);
        ImportRow row;
        while (reader.next(fields)) {
            // A row the mapper turns down goes no further: it is neither counted nor judged.
            if (!mapper.map(fields, reader.row(), tally, row)) continue;
            ++p.rows;
            const Verdict v = judge.judge(row, reader.row(), tally);
            mapper.note_fields(row, written_fields(mapper, v), reader.row(), tally);
            if (v.kind == RowKind::new_entry || v.kind == RowKind::duplicate) {
                // The row in hand is already in p.duplicates when it is a duplicate, but not yet
                // in p.new_rows when it is new, hence the subtraction. With a limit of 10 and 8
                // new rows, the third duplicate gives 8 + 3 - 1 = 10 and is refused. Duplicates
                // take up room here whether or not they will be added.
                if (p.new_rows + p.duplicates - (v.kind == RowKind::duplicate) == most)
                    throw RowError{reader.row(), "row " + std::to_string(reader.row()) +
                                                     ": more rows than the catalogue has room for (" + grouped(most) + " entries)"};
                if (v.kind == RowKind::new_entry) {
                    ++p.new_rows;
                    if (row.deleted) ++p.new_deleted;
                }
            }
            // For a changed entry the verdict's deleted state is shown, for a new one the state in
            // its row.
            if (writes(v.kind) && p.first_rows.size() < preview_rows)
                p.first_rows.push_back({v.kind, v.entry, row, v.kind == RowKind::changed ? v.deleted : row.deleted});
            if (!tick(options, p.rows, reader, p.bytes, 1.0)) {
                p.stopped = true;
                // Leaves the pass without an error, so a stopped preview has `stopped` set and an
                // empty error text; the checks after the loop do not run.
                return;
            }
        }
        if (judge.past_count())
            tally.note(0, "rows naming an entry past the last are another catalogue's, perhaps: to add them as new "
                          "entries, empty their " + std::string(entry_header) + " cells or leave the column out");
        // The import reads the file again: it must be a file that stays.
        if (reader.bytes_read() != p.bytes) throw RowError{0, "the file changed while it was read: save it as a file first"};
        if (p.rows == 0) throw RowError{0, "the file holds no rows after its header row: there is nothing to import"};
    });
    return p;
}

namespace {

// The indexes an import keeps, closed however it ends.
struct OpenIndexes {
    index::IndexStore store;
    index::IndexHandles handles{};
    explicit OpenIndexes(platform::FileSystem& fs) : store(fs) {}
    // Runs on each way out of run_import's try block, also when the indexes were never opened; the
    // handles then still have their initial values.
    ~OpenIndexes() { index::close_indexes(store, handles); }
};

// The rows the run takes so far against what the preview counted: more of
// a kind than the preview saw means the file is not the one it read.
struct RunCounts {
    std::uint64_t new_entries = 0, changed = 0;
    // The check while rows are still coming: it fails as soon as one kind exceeds the preview.
    // same() is for the end of the file, where too few rows matter as well.
    bool beyond(const ImportPreview& p, DuplicateRows d) const { return new_entries > p.new_entries(d) || changed > p.changed; }
    bool same(const ImportPreview& p, DuplicateRows d) const { return new_entries == p.new_entries(d) && changed == p.changed; }
};

// An entry taken in past the count gets its keys (any that got there
// first leave, so that none is held twice).
void index_taken_in(storage::CatalogueFiles& files, const KeptIndexes& kept, RecordNumber first, RecordNumber last) {
    storage::RecordFile& main = files.main_file();
    // Both ends are included. Entries whose status keeps no keys, or whose key texts are empty of
    // keys, are passed over.
    for (RecordNumber n = first; n <= last; ++n) {
        main.read(n);
        if (!keeps_keys(main.record().integer(EntryRecord::status))) continue;
        const index::EntryKeys keys = storage::key_texts(main.record());
        if (!index::holds_keys(keys)) continue;
        if (const auto removed = index::remove_entry_keys(kept.store, kept.handles, keys, n); !removed.ok())
            throw KeyFailure{removed.code, removed.failed_index, n};
        if (const auto added = index::add_entry_keys(kept.store, kept.handles, keys, n); !added.ok())
            throw KeyFailure{added.code, added.failed_index, n};
    }
}

// After the rows, with the index feature switched off: the three indexes
// built afresh, then the feature on again.
void build_indexes_afresh(platform::FileSystem& fs, const ImportOptions& options, ImportResult& r) {
    // The rebuild holds the save lock for its renames, the switch for its write.
    RebuildOptions rebuild;
    rebuild.catalogue = options.catalogue;
    if (options.progress)
        rebuild.progress = [&](const RebuildProgress& p) {
            // The rows have filled the bar to 0.8 and the rebuild gets the rest: half of it done
            // shows 0.8 + 0.2 * 0.5 = 0.9. The callback's answer is dropped.
            options.progress(rows_share_with_rebuild + (1 - rows_share_with_rebuild) * p.fraction);
            return true;  // the rows are in: the indexes must follow
        };
    // The feature goes on again only after a complete rebuild. A failed rebuild, or a Failure
    // while the flag is stored, falls through to the last line, which reports the feature as left
    // off.
    if (const RebuildResult built = rebuild_indexes(fs, rebuild); built.ok()) {
        try {
            const auto writing = hold_for_writing(fs, read_catalogue_facts(fs, options.catalogue));
            store_index_flag(fs, true);
            r.indexes_rebuilt = true;
            return;
        } catch (const Failure&) {
        }
    }
    r.index_feature_off = true;
}

}  // namespace

ImportResult run_import(platform::FileSystem& fs, std::string_view host_path, const ImportPreview& preview,
                        const ImportOptions& options) {
    ImportResult r;
    if (!preview.ok()) {
        r.why = preview.error;
        r.outcome = ImportOutcome::changed;
        return r;
    }
    const DuplicateRows duplicates = options.duplicates;
    if (preview.writes_nothing(duplicates)) {  // an unchanged export, say: not a byte is written
        r.outcome = ImportOutcome::done;
        return r;
    }
    const std::uint64_t new_entries = preview.new_entries(duplicates);
    // Building afresh needs both the option's minimum of new entries and at least one new entry
    // for every eight there are: with 8000 entries, 1000 new ones qualify and 999 do not (7992 is
    // less than 8000).
    const bool afresh = preview.index_upkeep && new_entries >= options.rebuild_from &&
                        new_entries * 8 >= static_cast<std::uint64_t>(preview.entry_count);
    const double rows_share = afresh ? rows_share_with_rebuild : 1.0;
    bool index_switched_off = false;
    // The files and the writer are declared outside the try block, so that after a failure the
    // writer's counts can still be read and the files closed.
    storage::CatalogueFiles files(fs);
    std::optional<ImportWriter> writer;
    try {
        const CatalogueFacts facts = read_catalogue_facts(fs, options.catalogue);
        auto file = fs.open_path(host_path, platform::OpenMode::read_only);
        // A cheap first test, made before the lock, the backup or any write; a file changed
        // without changing its length is left to the column and row checks.
        if (file->size() != preview.bytes) {
            r.outcome = ImportOutcome::changed;
            r.why = "the file is not as long as when it was read (" + grouped(preview.bytes) + " bytes, now " +
                    grouped(file->size()) + ")";
            return r;
        }
        csv::Reader reader(*file);
        std::vector<std::string> fields;
        reader.next(fields);
        // The judge needs a tally, but the caller's preview must stay as it is, so this one counts
        // into a scratch preview and has room for no notes.
        ImportPreview scratch;
        Tally tally{scratch, 0};
        // Where the preview passed whether the catalogue had no occupied entry, the run passes
        // whether the previewed level differs from the old one, so both settle on the level from
        // the preview's findings.
        const RowMapper mapper(fields, facts.parameters.labels, preview.level, preview.level_after != preview.level,
                               options.choices);
        // Only what a column is used for and the field it fills are compared, not its heading.
        // With both ends given, std::equal also returns false when the numbers of columns differ.
        const auto same_use = [](const ImportColumn& a, const ImportColumn& b) { return a.use == b.use && a.field == b.field; };
        if (!std::equal(mapper.columns().begin(), mapper.columns().end(), preview.columns.begin(), preview.columns.end(), same_use)) {
            r.outcome = ImportOutcome::changed;
            r.why = "the header row is not as when the file was read";
            return r;
        }

        // Readers beside wait while the import changes the catalogue (and
        // makes the backup of it as it was).
        auto writing = hold_for_writing(fs, facts);
        // Uses the preview's entry count, so that an entry number in a row is judged against the
        // same limit as before.
        RowJudge judge(fs, facts, mapper, preview.entry_count);
        if (preview.new_rows + preview.duplicates > 0) judge.know_entries();  // as they are before the first change
        // The caller's backup options hold except for the catalogue and the reason, which are set
        // here. The backup comes before the level, the index flag and the entries are touched, so
        // a Failure in it leaves all three unchanged.
        BackupOptions backup = options.backup;
        backup.catalogue = options.catalogue;
        backup.reason = BackupReason::before_import;
        r.backup = make_backup(fs, backup);
        // The level is stored before open_catalogue reads the parameters, and the files need their
        // names first for that.
        if (preview.level_after != facts.parameters.level) {
            files.set_names(facts.names);
            storage::store_level(files, static_cast<std::int16_t>(preview.level_after));
        }
        const storage::Parameters parameters = storage::open_catalogue(files, facts.names);
        // Over the catalogue's journaled files: an update's keys go with its
        // records in one change.
        OpenIndexes indexes(files.journaled());
        const KeptIndexes kept{indexes.store, indexes.handles};
        // True only when keys are written along with each entry; an import that rebuilds, or one
        // without the index feature, writes entries alone.
        const bool upkeep = preview.index_upkeep && !afresh;
        if (upkeep) {
            const index::IndexOpening opened = index::open_indexes(indexes.store, indexes.handles, facts.names.catalogue_name);
            if (!opened.opened()) {
                r.error = opened.code;
                r.failed_index = opened.failed_index;
                return r;
            }
        }
        // Switched off before the first entry is written, because the indexes fall behind from
        // then on. The local flag is set only after the store succeeded, so the rebuild at the end
        // runs only if the feature really was turned off here.
        if (afresh) {
            store_index_flag(fs, false);
            index_switched_off = true;
        }
        // Entries a kill left past the count are counted first, so that the
        // new ones link to them.
        RecordNumber last_entry = parameters.last_entry;
        const RecordNumber counted =
            sound_entry_count(parameters.entry_count, files.main_file().whole_record_count(), 0);
        // With 40 entries counted and 42 after taking in, entries 41 and 42 get their keys. The
        // last entry is replaced too, as the writer starts from it.
        if (const auto taken = storage::take_in_entries_past_count(files, counted, last_entry)) {
            last_entry = taken->last_entry;
            if (upkeep) index_taken_in(files, kept, counted + 1, taken->entry_count);
        }

        // A batch size of 0 is raised to 1. The null pointer tells the writer that there are no
        // indexes to keep.
        writer.emplace(files, ImportWriter::Start{std::max<std::size_t>(options.batch_entries, 1), preview.level_after,
                                                  preview.first_entry, last_entry, upkeep ? &kept : nullptr});
        RunCounts counts;
        ImportRow row;
        std::uint64_t rows = 0;
        bool stopped = false;
        while (!stopped && reader.next(fields)) {
            if (!mapper.map(fields, reader.row(), tally, row)) continue;
            // Remembers the row in hand, so that a run that fails or stops can say how far it
            // came; it goes back to 0 when the run is done.
            r.row = reader.row();
            const Verdict v = judge.judge(row, reader.row(), tally);
            const bool new_entry = v.kind == RowKind::new_entry || (v.kind == RowKind::duplicate && duplicates == DuplicateRows::add);
            if (new_entry) ++counts.new_entries;
            if (v.kind == RowKind::changed) ++counts.changed;
            // Tested before the row is written, so the run does not write more new or changed
            // entries than the preview announced.
            if (counts.beyond(preview, duplicates)) {
                // Rows accepted earlier are finished, not undone. The outcome set here also keeps
                // the block after the loop from finishing a second time.
                writer->finish();
                r.outcome = ImportOutcome::changed;
                r.why = "the file has other rows than when it was read";
                break;
            }
            if (new_entry) writer->add(row);
            else if (v.kind == RowKind::changed) writer->update(row, v);
            // Asked after the row has been dealt with, so a stop keeps that row and those before
            // it.
            stopped = !tick(options, ++rows, reader, preview.bytes, rows_share);
        }
        if (r.outcome != ImportOutcome::changed) {
            writer->finish();
            if (stopped) {
                r.outcome = ImportOutcome::stopped;
            } else if (counts.same(preview, duplicates)) {
                // Reaching the end is not enough: a file with fewer new or changed rows than
                // previewed also ends as changed, although its rows are in.
                r.outcome = ImportOutcome::done;
                r.row = 0;
            } else {
                r.outcome = ImportOutcome::changed;
                r.why = "the file has other rows than when it was read";
            }
        }
    } catch (const KeyFailure& k) {
        // A key failure also names the index and the entry it struck, which a plain Failure
        // cannot.
        r.outcome = ImportOutcome::failed;
        r.error = k.code;
        r.failed_index = k.index;
        r.failed_entry = k.entry;
    } catch (const Failure& f) {
        r.outcome = ImportOutcome::failed;
        r.error = f.number;
    } catch (const csv::CsvError& e) {  // the file changed since the preview read it
        r.outcome = ImportOutcome::changed;
        r.row = e.row;
        r.why = csv::error_text(e);
    } catch (const RowError& e) {
        r.outcome = ImportOutcome::changed;
        r.row = e.row;
        r.why = e.text;
    } catch (const std::bad_alloc&) {
        r.outcome = ImportOutcome::failed;
        r.error = 7;  // out of memory
    }
    // Filled in for any outcome, since a run that failed or stopped may have written entries
    // already. This must come before the reset, which destroys the writer.
    if (writer) {
        r.imported = writer->made();
        r.deleted = writer->made_deleted();
        r.changed = writer->changed();
        if (r.imported) {
            r.first = writer->first_entry();
            r.last = writer->last_made();
        }
    }
    // The writer works on these files, so it goes before they are closed.
    writer.reset();
    files.close_all();
    // Depends on the switch and not on the outcome: a failed or stopped run has turned the feature
    // off as well. By now the try block's hold is released and the files are closed, and the
    // rebuild takes its own hold.
    if (index_switched_off) build_indexes_afresh(fs, options, r);
    if (options.progress && r.outcome == ImportOutcome::done) options.progress(1.0);
    return r;
}

}  // namespace velm::utility
