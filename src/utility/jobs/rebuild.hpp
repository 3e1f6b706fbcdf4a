#pragma once
// The rebuild of a catalogue's three key indexes, as a function any driver
// can call (the utility's screen, its script flag, tests): every saved or
// deleted entry's non-blank keys, in key order (equal keys by entry number),
// written with the one-pass build.
//
// Safety: the three new files are written under temporary names beside the
// old ones (NAMEXX01.TMP ...), each pushed to the disk, and only then renamed
// over the old files, one after the other. A failure or a kill before the
// renames leaves all three old indexes as they were; a kill between two
// renames leaves each index whole, old or new. The caller holds the
// catalogue lock.
//
// Memory: an index of more keys than a sort run (index::PackedSort) is
// sorted in runs written to one scratch file beside the catalogue
// (NAMEXX00.TMP), then merged into the new file; the scratch file is
// removed when the rebuild ends, however it ends short of a kill (the next
// rebuild removes one a kill left).
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "index/packed_sort.hpp"
#include "platform/file_system.hpp"
#include "utility/jobs/catalogue_facts.hpp"

namespace velm::utility {

struct RebuildProgress {
    enum class Phase { reading, sorting, writing, replacing };
    Phase phase = Phase::reading;
    int index = 1;              // 1..3
    RecordNumber done = 0;      // records read of this index's pass
    RecordNumber records = 0;   // records in the main file
    double fraction = 0;        // of the whole rebuild, 0..1
};

struct RebuildOptions {
    CatalogueChoice catalogue;  // the one the settings name when empty
    // Called now and then while the rebuild works; false gives the rebuild
    // up (nothing is replaced).
    std::function<bool(const RebuildProgress&)> progress;
    std::size_t sort_run_entries = index::sort_run_entries;  // keys sorted in memory at a time
};

enum class RebuildOutcome {
    done,
    no_catalogue,    // the main file does not exist: nothing written
    no_index_names,  // the catalogue name gives no index file names (a digit, or too long)
    stopped,         // the progress callback said stop: nothing replaced
    failed,          // a file operation failed: see error and failed_index
};

struct RebuildResult {
    RebuildOutcome outcome = RebuildOutcome::failed;
    int error = 0;          // the error number or index code of a failure
    int failed_index = 0;   // 1..3 the index whose file failed; 0 the main or parameter file
    std::string failed_file;  // the file being written when it failed (empty: none)
    int replaced = 0;       // index files replaced (3 when done)
    RecordNumber records = 0;                 // records read
    std::array<std::uint64_t, 3> keys{};      // keys written per index
    double stored_count = 0;                  // the entry count found
    RecordNumber entry_count = 0;             // the entry count afterwards
    bool count_corrected = false;             // stored_count was not sound and was rewritten
    bool ok() const { return outcome == RebuildOutcome::done; }
};

// Rebuilds the indexes of the catalogue named in the settings file of `fs`.
// Afterwards, when the stored entry count was not sound (below the highest
// entry in use, above the main file's records, or not a whole number), it
// writes the sound one into the parameter file.
RebuildResult rebuild_indexes(platform::FileSystem& fs, const RebuildOptions& options = {});

// The temporary name an index file is written under before it replaces
// "NAMEXX01.NDX": "NAMEXX01.TMP".
std::string temporary_index_name(const std::string& index_file);

// The scratch file the sort of a catalogue's keys spills its runs to:
// "NAMEXX00.TMP" beside "NAMEXX01.NDX"; empty without index names.
std::string sort_scratch_name(std::string_view catalogue_name);

}  // namespace velm::utility
