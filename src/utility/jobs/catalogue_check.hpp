#pragma once
// The check of a catalogue and its key indexes: each index file against the
// tree rules (the index checker) and against the entries (every saved or
// deleted entry's non-blank key once, nothing else), and the entry count
// against the records. It reads only; the report is lines of text for the
// screen and for CHECK.TXT.
//
// A problem is something the rebuild mends (a damaged or missing index file,
// a missing, stale, extra or doubled key, an unsound entry count); a note is
// worth knowing but changes nothing the program does (a cut-off last record,
// unknown status words, a break in the chain of links, blocks an index no
// longer reaches).
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "index/packed_sort.hpp"
#include "platform/file_system.hpp"
#include "storage/catalogue_names.hpp"

namespace velm::utility {

inline constexpr std::string_view check_file_name = "CHECK.TXT";

struct CatalogueCheckOptions {
    std::string catalogue;  // the one the settings name when empty (CatalogueChoice)
    // Called now and then with the share of the work done (0..1); false
    // stops the check (its result then says so).
    std::function<bool(double fraction)> progress;
    // Listed at most per index and kind of problem; the rest are counted.
    std::size_t most_listed = 50;
    // The keys of an index and of the entries are each sorted in runs of
    // this many (index::PackedSort), more going to nameless scratch files
    // of the host: memory stays bounded at any size.
    std::size_t sort_run_entries = index::sort_run_entries;
};

// What the check found of one index file.
struct IndexVerdict {
    enum class State {
        not_checked,  // the check stopped before it (or there is no catalogue)
        no_names,     // the catalogue name gives no index file names
        missing,
        damaged,      // not an index, or a broken tree (`why`)
        key_length,   // sound, but its keys are not the program's 40 characters
        keys_differ,  // sound, but its keys are not the entries' (counts below)
        agrees,       // every saved or deleted entry's non-blank key once, nothing else
    };
    State state = State::not_checked;
    std::string file;  // "VELMXX01.NDX"
    std::string why;   // damaged: the first broken rule
    // keys_differ: how many keys are missing, under an old text, held twice,
    // without an entry, of a blank field.
    std::array<std::uint64_t, 5> keys{};
};

// "1 UNDER AN OLD TEXT, 2 MISSING": the kinds of keys that differ, as the
// report words them.
std::string differing_keys_text(const IndexVerdict& verdict);

struct CheckResult {
    bool catalogue = true;        // false: there is no main file, nothing was checked
    bool stopped = false;         // the progress callback stopped it
    std::vector<std::string> lines;  // code page 437 text, at most 79 characters each
    std::uint64_t problems = 0;
    std::uint64_t notes = 0;
    storage::CatalogueNames names;  // of the catalogue checked
    std::array<IndexVerdict, 3> indexes;  // index 1 to 3
    bool clean() const { return catalogue && !stopped && problems == 0; }
};

// Checks the catalogue named in the settings file. Throws Failure when a
// file cannot be read.
CheckResult check_catalogue(platform::FileSystem& fs, const CatalogueCheckOptions& options = {});

// Writes the report into CHECK.TXT in the working folder, as UTF-8 with LF
// line ends, replacing an older report whole (safe_output.hpp). Throws
// Failure (OutputRefused when CHECK.TXT is a catalogue's file).
void write_check_file(platform::FileSystem& fs, const CheckResult& result);

}  // namespace velm::utility
