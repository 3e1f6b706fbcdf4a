#pragma once
// Helpers shared by the index tests.
#include <cstdint>
#include <string>
#include <vector>

#include "index/index_build.hpp"
#include "index/index_store.hpp"

namespace velm::index::testing {

// A key of `length` characters: the text, blank-filled.
inline std::string pad(std::string text, std::size_t length = 40) {
    text.resize(length, ' ');
    return text;
}

// Every entry from the first on (mode -2, then 1 until it fails).
inline std::vector<IndexEntry> walk_forward(IndexStore& store, Handle h) {
    std::vector<IndexEntry> out;
    std::string key;
    std::int64_t record = 0;
    for (int rc = store.index_seek(h, key, record, -2); rc == 0; rc = store.index_seek(h, key, record, 1))
        out.push_back({key, record});
    return out;
}

}  // namespace velm::index::testing
