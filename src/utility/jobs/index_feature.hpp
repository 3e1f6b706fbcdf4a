#pragma once
// The state of a catalogue's three index files and the index switch of the
// settings file.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.hpp"
#include "utility/jobs/catalogue_facts.hpp"

namespace velm::utility {

enum class IndexCondition {
    no_names,  // the catalogue name gives no index file names
    missing,   // no such file
    sound,     // passes the index checker and takes this program's keys
    damaged,   // not an index, a broken tree, or keys the program cannot use
};

struct IndexState {
    int number = 0;  // 1..3
    std::string file;
    IndexCondition condition = IndexCondition::missing;
    std::uint64_t keys = 0;  // when sound
    std::string why;         // when damaged: the first reason
};

using IndexStates = std::array<IndexState, 3>;

// Walks each index file with the index checker. Never throws: a file that
// cannot be read is damaged, with the error number in `why`.
IndexStates inspect_indexes(platform::FileSystem& fs, const CatalogueFacts& facts);

// The inspections of the main screen, each kept with the identity of the
// file it walked, so that an index file that has not changed since is not
// walked again (a walk reads the whole file). A file of another identity,
// or one whose identity the file system cannot tell, is walked afresh.
class IndexInspections {
public:
    IndexStates inspect(platform::FileSystem& fs, const CatalogueFacts& facts);
    // Walks every file at the next inspection: after this program has
    // written index files (a write within the file system's clock tick can
    // leave size and times as they were).
    void forget() { kept_ = {}; }

private:
    struct Kept {
        std::string file;
        platform::FileIdentity identity;
        IndexState state;
    };
    std::array<std::optional<Kept>, 3> kept_;
};

inline bool all_sound(const IndexStates& states) {
    for (const IndexState& s : states)
        if (s.condition != IndexCondition::sound) return false;
    return true;
}

// Values of the settings file's index flag.
inline constexpr std::int16_t index_flag_on = 1;
inline constexpr std::int16_t index_flag_off = 2;

// Writes the index flag, settings record 2 bytes 0-1, by read-modify-write of
// that record: nothing else of the file changes (a missing file is created).
// Throws Failure.
void store_index_flag(platform::FileSystem& fs, bool on);

}  // namespace velm::utility
