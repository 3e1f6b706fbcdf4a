#pragma once
// The catalogue the monkey works on: a few hundred entries at INSURANCE
// level as years of use leave one. Some entries are marked deleted; some
// were deleted twice (free, their texts and keys left behind), among them a
// tail of slots above the entry count, as the count of older versions lagged
// behind the entries made; the index feature is on and the index files are
// made by the utilities' rebuild.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace velm::monkey {

struct PreparedCatalogue {
    int entries = 300;       // entries up to the stored entry count
    int freed_tail = 8;      // free slots above it, keys still indexed
};

// Words the entries are made of, in code page 437 (the monkey types them as
// search criteria, so that searches find something).
std::span<const std::string_view> catalogue_words();

// Writes the settings, the four catalogue files and the three index files of
// "VELM.DAT" into `folder`. Throws std::runtime_error when the rebuild fails.
void prepare_catalogue(const std::filesystem::path& folder, std::uint64_t seed, PreparedCatalogue shape = {});

}  // namespace velm::monkey
