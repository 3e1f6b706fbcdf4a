#pragma once
// Opening and closing the catalogue's three key indexes, with the screens
// that tell the user when they cannot be used.
#include <optional>

#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::app {

// Closes the three indexes, derives their names from the catalogue name in
// use and opens them; index_upkeep follows the settings' index switch. A
// missing index file switches the index feature and its upkeep off
// (" THE INDEX IS OFF... " on row 25); any other failure (a file that is
// not an index or breaks the tree rules at the checks of opening) shows the
// "CAN'T USE and/or FIND THE INDEXES" screen, waits for a key and switches
// the feature off for this run, none of the three open, so that nothing
// reads or writes a broken file; in both cases the caller goes on. A digit in the catalogue name shows the digit
// message and returns the catalogue name selection, where the caller's
// sequence is abandoned for.
std::optional<Place> open_indexes(App& app);

// index_close on the three; codes are not looked at.
void close_indexes(App& app);

// The three keys of an entry: the first 40 characters of its type,
// description and source_mfgr.
using EntryKeys = index::EntryKeys;

// After a changed entry was saved: removes its old keys (as last loaded) from
// the three indexes while they are kept (App::index_upkeep: the feature on
// in the settings and the files found, whatever a search did to index_on).
// A key that is not there is passed over; any other failure is shown
// ("7270 - ...") with a key to press, and the remaining indexes are left.
void remove_entry_keys(App& app, const EntryKeys& keys, storage::RecordNumber entry);

// After every save: adds the saved entry's keys to the three indexes while
// they are kept; a key made only of blanks is not added. A failure
// shows "7470 - ..." and a key; the caller then goes to the returned full
// restart instead of going on.
std::optional<Place> add_entry_keys(App& app, const EntryKeys& keys, storage::RecordNumber entry);

}  // namespace velm::app
