#pragma once
// Makes a catalogue of n entries for the benchmarks: the settings file, the
// main file and the parameter file, written in large blocks (memory stays
// small whatever n). Entries look like a collector's: TYPE from a few dozen
// words, DESCRIPTION of three words and a number, SOURCE/MFGR from a couple
// of thousand makers (a few blank), 2 in 100 marked deleted, linked in entry
// order.
#include <cstdint>
#include <string>

namespace velm::bench {

void make_catalogue(const std::string& folder, std::uint32_t entries, std::uint64_t seed = 1);

}  // namespace velm::bench
