/*
 * Gathers what is on disk for one catalogue and makes the pass over its main file that collects
 * index keys. The facts come first: their names open the main file and their record count bounds
 * scan_keys. The same pass can fill a Census, whose highest occupied entry is the floor
 * sound_entry_count needs.
 */
#include "utility/jobs/catalogue_facts.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "index/index_store.hpp"

namespace velm::utility {

using storage::EntryRecord;

// Kept in number order, as scan_keys finds index k at position k - 1.
const std::array<KeyIndex, index::key_index_count> key_indexes{{
    {1, EntryRecord::type, "TYPE", "TYPE", "TYPE"},
    {2, EntryRecord::description, "DESCRIPTION", "DESCRIPTIO", "DESCRIPTION"},
    {3, EntryRecord::source_mfgr, "SOURCE/MFGR", "SOURCEMFGR", "SOURCE_MFGR"},
}};

std::string CatalogueFacts::index_file(int number) const {
    if (index_names.result != index::IndexNamesResult::ok) return {};
    return index::index_file_name(index_names.names[static_cast<std::size_t>(number - 1)]);
}

CatalogueFacts read_catalogue_facts(platform::FileSystem& fs, const CatalogueChoice& catalogue) {
    CatalogueFacts facts;
    // Only files that exist are opened: opening one for the slots would
    // create it.
    storage::CatalogueFiles files(fs);
    facts.settings_file = fs.exists(storage::settings_file_name);
    if (facts.settings_file) facts.settings = storage::read_settings(files);
    else facts.settings.catalogue_name = std::string(storage::default_catalogue_name);
    // The choice replaces the name before any other is derived, so the companion and index names
    // follow it too.
    if (!catalogue.empty()) facts.settings.catalogue_name = storage::catalogue_name_from_field(catalogue);
    facts.names = storage::derive_companion_names(facts.settings.catalogue_name);
    facts.index_names = index::index_names(facts.names.catalogue_name);

    facts.parameter_file = fs.exists(facts.names.parameter);
    if (facts.parameter_file) {
        files.set_names(facts.names);
        files.use_parameter_file();
        facts.parameters = storage::read_parameters(files);
    }
    files.close_all();

    facts.main_file = fs.exists(facts.names.catalogue_name);
    if (facts.main_file) {
        const auto main = fs.open(facts.names.catalogue_name, platform::OpenMode::existing);
        facts.main_bytes = main->size();
        // Rounding up counts a cut-off last record: two whole records and one byte more give 3
        // records and part_bytes 1.
        const std::uint64_t length = EntryRecord::length;
        // Records past the last whole number an entry takes are never read.
        facts.records = static_cast<RecordNumber>(
            std::min<std::uint64_t>((facts.main_bytes + length - 1) / length, storage::max_record_number));
        facts.part_bytes = facts.main_bytes % length;
    }
    return facts;
}

std::unique_ptr<storage::RecordFile> open_main_file(platform::FileSystem& fs, const CatalogueFacts& facts) {
    return std::make_unique<storage::RecordFile>(fs, facts.names.catalogue_name, EntryRecord::layout,
                                                 platform::OpenMode::existing);
}

bool only_blanks(const std::byte* key, std::size_t n) {
    return std::all_of(key, key + n, [](std::byte b) { return b == storage::blank_byte; });
}

namespace {

// Relies on n rising from call to call: the last occupied entry seen is then the highest. A status
// of 5 counts both as occupied and as other; the old value of other_status is tested, so only the
// first such entry is noted.
void count_status(Census& census, RecordNumber n, int status) {
    if (occupied(status)) census.highest_occupied = n;
    if (status == storage::entry_status::in_use) ++census.saved;
    else if (status == storage::entry_status::deleted) ++census.deleted;
    else if (status != storage::entry_status::free && census.other_status++ == 0) {
        census.first_other = n;
        census.first_other_status = status;
    }
}

}  // namespace

bool scan_keys(storage::RecordFile& main, RecordNumber records, int key_index, std::vector<index::PackedEntry>& out,
               const ScanOptions& options) {
    const storage::FieldSpec& field = key_indexes[static_cast<std::size_t>(key_index - 1)].field;
    const storage::RecordBuffer& record = main.record();
    Census* census = options.census;
    if (census && options.links) {
        census->status.reserve(static_cast<std::size_t>(records));
        census->next_entry.reserve(static_cast<std::size_t>(records));
        census->prev_entry.reserve(static_cast<std::size_t>(records));
    }
    constexpr std::size_t length = index::PackedEntry::key_length;
    for (RecordNumber n = 1; n <= records; ++n) {
        if (options.tick && n % options.tick_every == 0 && !options.tick(n)) return false;
        main.read(n);
        const int status = record.integer(EntryRecord::status);
        if (census) {
            count_status(*census, n, status);
            if (options.links) {
                // Added for every record, before any is skipped below, so that position n - 1
                // belongs to entry n. This holds only if the census came in with these vectors
                // empty.
                census->status.push_back(static_cast<std::int16_t>(status));
                census->next_entry.push_back(static_cast<float>(record.single(EntryRecord::next_entry)));
                census->prev_entry.push_back(static_cast<float>(record.single(EntryRecord::prev_entry)));
            }
        }
        if (!keeps_keys(status)) continue;
        const std::byte* key = record.bytes(field).data();
        if (only_blanks(key, length)) continue;
        // The test is for equality, so spill must really take entries away: were `out` left full,
        // it would grow past spill_at and spill would not be called again. A spill_at that can be
        // reached needs a spill set, since calling an empty std::function throws.
        if (out.size() == options.spill_at) options.spill();
        index::PackedEntry& e = out.emplace_back();
        std::memcpy(e.key.data(), key, length);
        e.record = static_cast<std::uint32_t>(n);
    }
    // Reports the end whatever the count, even for no records; the answer is ignored, as nothing
    // is left to stop.
    if (options.tick) options.tick(records);
    return true;
}

// The floor is applied last and so wins over both other numbers. With 10 records and entry 8 the
// highest occupied, a stored 12.7 gives 10, 7.9 is cut to 7 and raised to 8, and a NaN or infinity
// counts as 0 and gives 8. The comparison with records is made in double before the cast, because
// converting a double too large for the integer type is undefined.
RecordNumber sound_entry_count(double stored, RecordNumber records, RecordNumber highest_occupied) {
    RecordNumber count = 0;
    if (std::isfinite(stored) && stored >= 1)
        count = stored >= static_cast<double>(records) ? records : static_cast<RecordNumber>(std::floor(stored));
    return std::max(count, highest_occupied);
}

}  // namespace velm::utility
