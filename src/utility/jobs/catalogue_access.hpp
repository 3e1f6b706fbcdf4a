#pragma once
// How the utilities' jobs get at a catalogue, beside the catalogue program
// or not.
//
// One writer: the catalogue lock (platform::FileSystem::try_lock on the
// catalogue's lock file, NAME.LCK), held by a window of either program while
// it has the catalogue open and by a job for its run. A job that writes
// (import, rebuild, restore, the index switch, labels) needs it; when
// another holder has it, the job does nothing (exit 4, the in-use screen).
//
// Readers beside the writer: the save lock (hold_saves, byte 0 of the same
// file locked as a range). Whoever writes a catalogue file takes it alone
// around every change (a save of the entry form from its first record to its
// last key, a rebuild's renames, a restore's renames, an import); a job that
// only reads (export, backup, check, the labels list, an inventory) takes it
// shared for as long as it reads, and nothing else: so it sees the catalogue
// between two changes, never in the middle of one, whether a window has the
// catalogue open or not, and a window may open the catalogue meanwhile (its
// first change waits for the reader). A change waits for the readers; a
// reader waits a few seconds for a change and is refused when it does not
// end (exit 4). Both locks go with their process, however it ends: a killed
// process blocks nobody.
#include <chrono>
#include <memory>
#include <optional>

#include "platform/file_system.hpp"
#include "storage/restore_journal.hpp"
#include "utility/jobs/catalogue_facts.hpp"

namespace velm::utility {

// How long a reader waits for a change to end.
inline constexpr std::chrono::milliseconds reader_patience = std::chrono::seconds(10);

// What a job that only reads holds while it reads.
struct CatalogueRead {
    std::unique_ptr<platform::Lock> reading;  // the save lock, shared
    // A restore that a kill cut short, finished first (under the catalogue
    // lock, which no window held then).
    storage::CutShortRestore restore = storage::CutShortRestore::none;
};

// Takes what a job that reads the catalogue of `facts` needs: the save lock
// shared, waiting up to `patience` for a change to end. A restore or a
// change that a kill cut short (its journal left) is finished or rolled back
// first, when no window holds the catalogue (one that does has done so). Nothing when the catalogue is being
// changed (a change did not end in time). Throws Failure.
std::optional<CatalogueRead> hold_for_reading(platform::FileSystem& fs, const CatalogueFacts& facts,
                                              std::chrono::milliseconds patience = reader_patience);

// The save lock alone, for a job that holds the catalogue lock while it
// writes its change: readers beside wait until it goes. Throws Failure.
std::unique_ptr<platform::Lock> hold_for_writing(platform::FileSystem& fs, const CatalogueFacts& facts);

}  // namespace velm::utility
