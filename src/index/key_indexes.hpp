#pragma once
// The three key indexes of a catalogue: index 1 on TYPE, 2 on DESCRIPTION,
// 3 on SOURCE/MFGR, each keyed by the first 40 characters of its field and
// the entry number. Their file names come from the catalogue name. Screens
// are the caller's: these functions only report what happened.
#include <array>
#include <string>
#include <string_view>

#include "index/index_store.hpp"
#include "storage/restore_journal.hpp"

namespace velm::index {

inline constexpr int key_index_count = 3;
inline constexpr int key_length = 40;

// `index_handles`: the store handles of the three indexes, in index order;
// 0 while one is not open.
using IndexHandles = std::array<Handle, key_index_count>;

enum class IndexNamesResult {
    ok,        // names holds the three names
    digit,     // a digit 1 to 9 before the ".": the caller shows the digit message
    no_names,  // no "." in the first 14 characters, or too long before it: indexes off
};

struct IndexNames {
    IndexNamesResult result = IndexNamesResult::no_names;
    std::array<std::string, key_index_count> names;  // without extension, e.g. "VELMXX01"
};

// `index_names` from the catalogue name as held (trailing blanks and all):
// the part before the "." filled with "X" to 8 characters (10 with a drive
// prefix), its last two replaced by "01", "02", "03".
IndexNames index_names(std::string_view catalogue_name);

// The three index files as on disk ("VELMXX01.NDX" ..), in index order;
// empty strings when the name gives no index names.
storage::IndexFileNames index_file_names(std::string_view catalogue_name);

struct IndexOpening {
    IndexNamesResult names = IndexNamesResult::ok;  // digit / no_names: nothing was opened
    int code = 0;           // the first code that was not 0 (2: a file is missing)
    int failed_index = 0;   // 1 to 3: the index that gave it; 0 when all opened
    bool opened() const { return names == IndexNamesResult::ok && code == 0; }
};

// `open_indexes`: closes the three, derives the names and opens index 1, 2, 3
// in that order; the first failure ends the opening (the later ones stay
// closed). The caller clears `index_on` on code 2 and shows the screens.
IndexOpening open_indexes(IndexStore& store, IndexHandles& handles, std::string_view catalogue_name);

// `close_indexes`: index_close on the three in order; codes not looked at.
void close_indexes(IndexStore& store, IndexHandles& handles);

// --- Upkeep on every save -----------------------------------------------------

// The three keys of an entry: its type, description and source_mfgr, of
// which the first 40 characters count.
using EntryKeys = std::array<std::string, key_index_count>;

// A key as the index holds it: the field's first 40 characters, blanks
// filling a shorter one.
std::string index_key(std::string_view field);

// True when one of the keys has a character: a record never written holds
// only zero bytes, an entry typed without keys only blanks.
bool holds_keys(const EntryKeys& keys);

// What the upkeep of one save met: the first code that stopped it (0 when
// none did) and the index (1 to 3) that gave it.
struct KeyUpkeep {
    int code = 0;
    int failed_index = 0;
    bool some_missing = false;  // removal: a key was not there and was passed over
    bool ok() const { return code == 0; }
};

// Removes an entry's keys from the three indexes in order. A key that is not
// there (122; always so for a key of blanks) is passed over; any other code
// stops the removal, leaving the remaining indexes.
KeyUpkeep remove_entry_keys(IndexStore& store, const IndexHandles& handles, const EntryKeys& keys, std::int64_t entry);

// Adds an entry's keys to the three indexes in order, leaving out keys made
// only of blanks. A failure stops it, leaving the remaining indexes.
KeyUpkeep add_entry_keys(IndexStore& store, const IndexHandles& handles, const EntryKeys& keys, std::int64_t entry);

}  // namespace velm::index
