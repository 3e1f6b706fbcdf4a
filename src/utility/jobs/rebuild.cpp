#include "utility/jobs/rebuild.hpp"

#include <algorithm>
#include <memory>
#include <new>

#include "errors/failure.hpp"
#include "index/index_codes.hpp"
#include "platform/dos_names.hpp"
#include "storage/journaled_files.hpp"
#include "utility/jobs/catalogue_access.hpp"

namespace velm::utility {
namespace {

using Phase = RebuildProgress::Phase;

// Shares of one index's part of the work, for the progress fraction.
constexpr double reading_share = 0.7;
constexpr double sorting_share = 0.2;
constexpr int out_of_memory = 7;  // the program's number for memory that could not be had

class Reporter {
public:
    Reporter(const RebuildOptions& options, RecordNumber records) : options_(options), records_(records) {}
    // False when the caller said stop.
    bool report(Phase phase, int index, RecordNumber done = 0) const {
        if (!options_.progress) return true;
        RebuildProgress p;
        p.phase = phase;
        p.index = index;
        p.done = done;
        p.records = records_;
        const double part = records_ > 0 ? static_cast<double>(done) / static_cast<double>(records_) : 1.0;
        double within = 0;
        switch (phase) {
            case Phase::reading: within = reading_share * part; break;
            case Phase::sorting: within = reading_share; break;
            case Phase::writing: within = reading_share + sorting_share; break;
            case Phase::replacing: within = 1; break;
        }
        p.fraction = phase == Phase::replacing ? 1.0 : (index - 1 + within) / 3.0;
        return options_.progress(p);
    }

private:
    const RebuildOptions& options_;
    RecordNumber records_;
};

index::IndexSpec spec_for(const KeyIndex& k) {
    index::IndexSpec spec;
    spec.layout = index::Layout::ndx;
    spec.key_length = index::key_length;
    spec.key_expression = std::string(k.expression);
    return spec;
}

// Removes what a rebuild that did not finish left; a failure here changes
// nothing that matters (a left-over file is replaced by the next rebuild).
void remove_quietly(platform::FileSystem& fs, const std::string& name) {
    try {
        fs.remove(name);
    } catch (const Failure&) {
    }
}

void write_sound_count(platform::FileSystem& fs, const CatalogueFacts& facts, RecordNumber count) {
    storage::CatalogueFiles files(fs);
    files.set_names(facts.names);
    storage::CatalogueChange change(files);
    storage::store_entry_count(files, static_cast<double>(count));
    change.commit();
    files.close_all();
}

}  // namespace

std::string temporary_index_name(const std::string& index_file) {
    return platform::with_extension(index_file, "TMP");
}

std::string sort_scratch_name(std::string_view catalogue_name) {
    const storage::IndexStem stem = storage::index_stem(catalogue_name);
    return stem.result == storage::IndexStemResult::ok ? stem.stem + "00.TMP" : std::string();
}

RebuildResult rebuild_indexes(platform::FileSystem& fs, const RebuildOptions& options) {
    RebuildResult r;
    std::array<std::string, 3> finals, temps;
    int stage = 0;  // the index whose file is being written; 0 the catalogue's own files
    std::string at_file;  // that file
    auto give_up = [&](RebuildOutcome outcome, int error) {
        r.outcome = outcome;
        r.error = error;
        r.failed_index = stage;
        r.failed_file = stage ? at_file : std::string();
        for (std::size_t k = static_cast<std::size_t>(r.replaced); k < temps.size(); ++k)
            if (!temps[k].empty()) remove_quietly(fs, temps[k]);
        return r;
    };
    try {
        const CatalogueFacts facts = read_catalogue_facts(fs, options.catalogue);
        if (!facts.main_file) return give_up(RebuildOutcome::no_catalogue, 0);
        if (facts.index_names.result != index::IndexNamesResult::ok) return give_up(RebuildOutcome::no_index_names, 0);
        r.records = facts.records;
        r.stored_count = facts.parameters.entry_count;

        auto main = open_main_file(fs, facts);
        const Reporter reporter(options, facts.records);
        auto sort = std::make_unique<index::PackedSort>(fs, sort_scratch_name(facts.names.catalogue_name),
                                                        options.sort_run_entries);
        sort->reserve(static_cast<std::uint64_t>(facts.records));
        Census census;
        // Each file goes to the disk while the next is built; all three are
        // on it before the first rename.
        std::array<std::unique_ptr<platform::File>, 3> written;
        for (const KeyIndex& k : key_indexes) {
            const auto slot = static_cast<std::size_t>(k.number - 1);
            finals[slot] = facts.index_file(k.number);
            temps[slot] = temporary_index_name(finals[slot]);
            stage = 0;
            ScanOptions scan;
            scan.census = k.number == 1 ? &census : nullptr;
            scan.tick = [&](RecordNumber done) { return reporter.report(Phase::reading, k.number, done); };
            // A full run goes to the scratch file; its failure is this index's.
            scan.spill_at = sort->run_entries();
            scan.spill = [&] {
                stage = k.number;
                at_file = sort_scratch_name(facts.names.catalogue_name);
                sort->spill();
                stage = 0;
            };
            if (!scan_keys(*main, facts.records, k.number, sort->gathered(), scan)) return give_up(RebuildOutcome::stopped, 0);
            if (!reporter.report(Phase::sorting, k.number)) return give_up(RebuildOutcome::stopped, 0);
            sort->sort();
            if (!reporter.report(Phase::writing, k.number)) return give_up(RebuildOutcome::stopped, 0);
            stage = k.number;
            at_file = temps[slot];
            auto file = fs.open(temps[slot], platform::OpenMode::output);
            r.keys[slot] = sort->size();
            if (const int rc = sort->build(*file, spec_for(k)); rc != index::code::ok)
                return give_up(RebuildOutcome::failed, rc);
            file->start_sync();
            written[slot] = std::move(file);
        }
        main.reset();
        sort.reset();  // the scratch file removed
        for (const KeyIndex& k : key_indexes) {
            stage = k.number;
            const auto slot = static_cast<std::size_t>(k.number - 1);
            at_file = temps[slot];
            written[slot]->sync();
            written[slot].reset();
        }

        reporter.report(Phase::replacing, 3);
        // Readers beside wait while the files are replaced and the count set.
        const auto writing = hold_for_writing(fs, facts);
        for (const KeyIndex& k : key_indexes) {
            stage = k.number;
            const auto slot = static_cast<std::size_t>(k.number - 1);
            at_file = temps[slot];
            // A journal of the old file's changes must never be rolled
            // back into the new one: settled first.
            storage::settle_journal(fs, storage::journal_name_for(finals[slot]));
            fs.rename(temps[slot], finals[slot]);
            ++r.replaced;
        }
        stage = 0;
        r.entry_count = sound_entry_count(facts.parameters.entry_count, facts.records, census.highest_occupied);
        if (static_cast<double>(r.entry_count) != facts.parameters.entry_count) {
            write_sound_count(fs, facts, r.entry_count);
            r.count_corrected = true;
        }
    } catch (const Failure& f) {
        return give_up(RebuildOutcome::failed, f.number);
    } catch (const std::bad_alloc&) {
        return give_up(RebuildOutcome::failed, out_of_memory);
    }
    r.outcome = RebuildOutcome::done;
    return r;
}

}  // namespace velm::utility
