#pragma once
// Entries saved past the stored entry count: a whole entry above the count,
// off the chain of links, that searches (which stop at the count) never
// meet. This program's saves are whole or not at all, but other programs,
// and this one before its saves were, wrote an entry's own records first and
// its link, the newest entry and the count after: a cut between left such
// an entry. The catalogue reload takes them in, under the lock, before the
// form can number a new entry.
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
// then the count to the highest such entry. All of it is one
// CatalogueChange, whole or not at all: a failure is thrown again with the
// catalogue as before. Nothing when no
// entry lies past the count (nothing is written). The main file is open;
// slot 3 holds afterwards what it held before (parameter or insurance file).
std::optional<CountedEntries> take_in_entries_past_count(CatalogueFiles& files, RecordNumber entry_count,
                                                         RecordNumber last_entry);

}  // namespace velm::storage
