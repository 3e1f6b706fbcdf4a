#pragma once
// What the catalogue utilities read of a catalogue before they look at its
// entries: the settings, the names of every file, the parameters, the size of
// the main file; and the one pass over the main file that the rebuild and the
// check make per index. Reading never creates or changes a file.
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "index/index_build.hpp"
#include "index/key_indexes.hpp"
#include "platform/file_system.hpp"
#include "storage/catalogue_files.hpp"
#include "storage/record_file.hpp"
#include "storage/settings_file.hpp"

namespace velm::utility {

using storage::RecordNumber;

// The three key indexes: the main record field each is keyed on, its name
// on the screens and the key expression written into its header: a dBASE
// field name, at most 10 characters, so that dBASE-family tools open the
// files. (Files of older rebuilds say DESCRIPTION and SOURCE_MFGR and are
// used as they are; the main screen names an expression that is neither.)
struct KeyIndex {
    int number;  // 1..3
    const storage::FieldSpec& field;
    std::string_view label;
    std::string_view expression;
    std::string_view older_expression;  // what older rebuilds wrote
};
extern const std::array<KeyIndex, index::key_index_count> key_indexes;

struct CatalogueFacts {
    storage::Settings settings;   // defaults when there is no settings file
    bool settings_file = false;   // VELM.BMS exists
    storage::CatalogueNames names;
    index::IndexNames index_names;
    bool main_file = false;       // the main file exists
    bool parameter_file = false;
    storage::Parameters parameters;  // defaults without a parameter file
    std::uint64_t main_bytes = 0;
    RecordNumber records = 0;     // records in the main file, a part one included
    std::uint64_t part_bytes = 0; // bytes of a cut-off last record (0: none)

    // The index file names as on disk ("VELMXX01.NDX"); empty without names.
    std::string index_file(int number) const;
};

// The catalogue a job works on: the one the settings file names (empty), or
// one named for this run alone ("STAMPS.DAT", storage::typed_catalogue_name:
// --catalogue), the settings file left as it is.
using CatalogueChoice = std::string;

// Reads the settings file (when it exists), derives the names of the chosen
// catalogue, reads the parameter file (when it exists) and the main file's
// size. Throws Failure when a file that exists cannot be read.
CatalogueFacts read_catalogue_facts(platform::FileSystem& fs, const CatalogueChoice& catalogue = {});

// Opens the main file for reading in order (53 when it does not exist).
std::unique_ptr<storage::RecordFile> open_main_file(platform::FileSystem& fs, const CatalogueFacts& facts);

// True when a key's bytes are all blanks: no key is kept for it.
bool only_blanks(const std::byte* key, std::size_t n);

// The entries of the main file as the indexes see them.
inline bool keeps_keys(int status) {
    return status == storage::entry_status::in_use || status == storage::entry_status::deleted;
}
// The free-slot search of the entry form passes over these.
inline bool occupied(int status) { return status >= 1 && status <= 12; }

// What one pass over the main file saw besides the keys.
struct Census {
    RecordNumber highest_occupied = 0;  // status 1..12
    std::uint64_t saved = 0;            // status 2
    std::uint64_t deleted = 0;          // status 9
    std::uint64_t other_status = 0;     // neither 0, 2 nor 9
    RecordNumber first_other = 0;
    int first_other_status = 0;
    // Per record (index n - 1), when asked for: status, and the links as
    // stored (singles).
    std::vector<std::int16_t> status;
    std::vector<float> next_entry;
    std::vector<float> prev_entry;
};

struct ScanOptions {
    Census* census = nullptr;
    bool links = false;  // fill the census's per-record vectors
    // Called every `tick_every` records with the records read so far; false
    // stops the pass.
    std::function<bool(RecordNumber done)> tick;
    RecordNumber tick_every = 16384;
    // Called when `out` holds `spill_at` entries and another comes (by
    // default never); it takes them away (index::PackedSort::spill).
    std::function<void()> spill;
    std::size_t spill_at = std::numeric_limits<std::size_t>::max();
};

// Reads records 1..records in order and appends, for every entry whose status
// keeps keys (saved or marked deleted), its key of index `key_index` (1..3)
// unless the key is only blanks. The entries come in entry order. Returns
// false when the tick stopped it.
bool scan_keys(storage::RecordFile& main, RecordNumber records, int key_index, std::vector<index::PackedEntry>& out,
               const ScanOptions& options = {});

// The entry count a sound catalogue holds: the stored count as a whole
// number (0 when it is not a number of 0 or more), no more than the records
// of the main file, and no less than the highest occupied entry.
RecordNumber sound_entry_count(double stored, RecordNumber records, RecordNumber highest_occupied);

}  // namespace velm::utility
