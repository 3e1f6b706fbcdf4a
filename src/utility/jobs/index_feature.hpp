#pragma once
// The state of a catalogue's three index files and the index switch of the
// settings file.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "index/index_check.hpp"
#include "platform/file_system.hpp"
#include "utility/jobs/catalogue_facts.hpp"

namespace velm::utility {

enum class IndexCondition {
    no_names,  // the catalogue name gives no index file names
    missing,   // no such file
    counting,  // its header and first blocks are sound; its walk has not ended yet
    sound,     // passes the index checker and takes this program's keys
    damaged,   // not an index, a broken tree, or keys the program cannot use
};

struct IndexState {
    int number = 0;  // 1..3
    std::string file;
    IndexCondition condition = IndexCondition::missing;
    std::uint64_t keys = 0;   // when sound
    std::string why;          // when damaged: the first reason
    std::string expression;   // the key expression of its header, when it has one
};

using IndexStates = std::array<IndexState, 3>;

// Walks each index file with the index checker. Never throws: a file that
// cannot be read is damaged, with the error number in `why`.
IndexStates inspect_indexes(platform::FileSystem& fs, const CatalogueFacts& facts);

// The inspections of the main screen. A walk reads the whole file, so the
// screen is painted from what each file's header and first blocks show and
// the walks, which count the keys and find damage further in, go on in steps
// while the screen waits for keys. Each finished walk is kept with the
// identity of the file it walked, so that an index file that has not changed
// since is not walked again; a file of another identity, or one whose
// identity the file system cannot tell, is walked afresh.
class IndexInspections {
public:
    // The states at once: a file walked before and unchanged since as it was
    // found then, one whose walk is under way as counting, any other as its
    // first `glance_blocks` nodes show it (a small file is walked whole
    // here): missing, damaged, sound, or counting with its walk started.
    IndexStates glance(platform::FileSystem& fs, const CatalogueFacts& facts);
    // Walks on, at most `blocks` nodes, and writes into `states` the states
    // of the walks that end. False once no walk is left.
    bool walk_on(platform::FileSystem& fs, std::uint64_t blocks, IndexStates& states);
    // Walks every file at the next glance: after this program has written
    // index files (a write within the file system's clock tick can leave size
    // and times as they were).
    void forget() {
        kept_ = {};
        walking_ = {};
    }

    static constexpr std::uint64_t glance_blocks = 1024;

private:
    struct Kept {
        std::string file;
        platform::FileIdentity identity;
        IndexState state;
    };
    struct Walking {
        std::string file;
        std::optional<platform::FileIdentity> identity;  // before the walk began
        IndexState state;                                // counting
        std::unique_ptr<index::IndexWalk> walk;
    };
    void keep(platform::FileSystem& fs, std::size_t k, const std::string& file,
              const std::optional<platform::FileIdentity>& before, const IndexState& state);
    std::array<std::optional<Kept>, 3> kept_;
    std::array<std::optional<Walking>, 3> walking_;
};

inline bool all_sound(const IndexStates& states) {
    for (const IndexState& s : states)
        if (s.condition != IndexCondition::sound) return false;
    return true;
}

inline bool any_counting(const IndexStates& states) {
    for (const IndexState& s : states)
        if (s.condition == IndexCondition::counting) return true;
    return false;
}

// Values of the settings file's index flag.
inline constexpr std::int16_t index_flag_on = 1;
inline constexpr std::int16_t index_flag_off = 2;

// Writes the index flag, settings record 2 bytes 0-1, by read-modify-write of
// that record: nothing else of the file changes (a missing file is created).
// Throws Failure.
void store_index_flag(platform::FileSystem& fs, bool on);

}  // namespace velm::utility
