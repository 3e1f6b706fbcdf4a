/*
 * Gives jobs their hold on a catalogue's save lock, alone for writing or shared for reading, where
 * a reader that finds work a kill left behind lets go, has it finished under the catalogue lock
 * when that is free, and tries again within its patience.
 */
#include "utility/jobs/catalogue_access.hpp"

#include <thread>

#include "index/key_indexes.hpp"
#include "utility/jobs/backups.hpp"

namespace velm::utility {

std::optional<CatalogueRead> hold_for_reading(platform::FileSystem& fs, const CatalogueFacts& facts,
                                              std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    CatalogueRead read;
    const storage::IndexFileNames index_files = index::index_file_names(facts.names.catalogue_name);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Clamped at 0, so that even a patience of 0 or a deadline just passed gets one try.
        read.reading = fs.hold_saves(facts.names.lock, platform::SaveHold::reading, std::max(left, std::chrono::milliseconds(0)));
        if (!read.reading) return std::nullopt;
        // A restore's journal, or a change journal that is not void,
        // outlives only a restore or a change killed midway, whose locks
        // went with it.
        if (!storage::cut_short_work_left(fs, facts.names, index_files)) return read;
        // Let go first: finishing the work takes the save lock alone and waits without limit for
        // the readers, of which this would be one.
        read.reading.reset();
        if (const auto catalogue = fs.try_lock(facts.names.lock)) {
            if (finish_cut_short_restore(fs, facts) == CutShortRestore::finished) read.restore = CutShortRestore::finished;
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::unique_ptr<platform::Lock> hold_for_writing(platform::FileSystem& fs, const CatalogueFacts& facts) {
    return fs.hold_saves(facts.names.lock, platform::SaveHold::saving, platform::wait_for_ever);
}

}  // namespace velm::utility
