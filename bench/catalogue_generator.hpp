#pragma once
// Makes a catalogue of n entries for the benchmarks: the settings file, the
// main file and the parameter file, written in large blocks (memory stays
// small whatever n). Entries look like a collector's: TYPE from a few dozen
// words, DESCRIPTION of three words and a number, SOURCE/MFGR from a couple
// of thousand makers (a few blank), 2 in 100 marked deleted, linked in entry
// order.
#include <cstdint>
#include <string>
#include <vector>

namespace velm::bench {

void make_catalogue(const std::string& folder, std::uint32_t entries, std::uint64_t seed = 1);

// The command line of a benchmark over made catalogues: [--folder BASE]
// [ENTRIES ...]. Each size gets the folder BASE-ENTRIES; BASE is a name of
// the temporary folder with `name` and the process id when not given.
struct CatalogueSizes {
    std::vector<std::uint32_t> sizes;
    std::string base;
};
CatalogueSizes catalogue_sizes(int argc, char** argv, const std::string& name, std::uint32_t default_size);

}  // namespace velm::bench
