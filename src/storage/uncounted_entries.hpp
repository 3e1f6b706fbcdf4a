#pragma once
// Entries saved past the stored entry count. A new entry's save writes its
// own records, then the newest entry's link, the newest entry and the count
// last; a kill between leaves a whole entry above the count, off the chain
// of links, that searches (which stop at the count) never meet. The
// catalogue reload takes such entries in, under the lock, before the form
// can number a new entry.
#include <optional>

#include "storage/catalogue_files.hpp"

namespace velm::storage {

struct CountedEntries {
    RecordNumber entry_count = 0;  // the count now stored
    RecordNumber last_entry = 1;   // the newest entry now stored
    int taken_in = 0;              // entries found past the count
};

// Reads the main file's whole records past `entry_count` (those only); when
// some are entries (in use or deleted), chains each that lies after
// `last_entry`, in entry order, as its save would have: its own links
// first (back to the newest entry before it, forward to itself), then the
// newest entry's link to it, the newest entry and the count (its number);
// then the count to the highest such entry. Every write goes through one
// CatalogueChange: a failure puts them all back and is thrown again; a kill
// between them leaves a catalogue the next call finishes. Nothing when no
// entry lies past the count (nothing is written). The main file is open;
// slot 3 holds afterwards what it held before (parameter or insurance file).
std::optional<CountedEntries> take_in_entries_past_count(CatalogueFiles& files, RecordNumber entry_count,
                                                         RecordNumber last_entry);

}  // namespace velm::storage
