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

#include <cstring>
#include <vector>

#include "index/ndx_format.hpp"

namespace velm::index::testing {

// An index file built by hand, block by block, as other programs may have
// written it.
class FileImage {
public:
    struct Entry {
        std::uint32_t child;
        std::uint32_t record;
        std::string key;  // padded to the key length
    };

    explicit FileImage(Layout layout, int key_length = 40, bool unique = false)
        : header_(*make_header(layout, key_length, "TYPE", unique)), blocks_(1) {}

    const Geometry& geometry() const { return header_.geometry; }
    Header& header() { return header_; }

    // Block b as a node with these entries and the pointer after them.
    void node(std::uint32_t b, const std::vector<Entry>& entries, std::uint32_t rightmost = 0) {
        std::byte* raw = block(b);
        const Geometry& g = header_.geometry;
        set_count(g, raw, static_cast<int>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const int at = static_cast<int>(i);
            set_child_at(g, raw, at, entries[i].child);
            set_record_at(g, raw, at, entries[i].record);
            const std::string k = pad(entries[i].key, static_cast<std::size_t>(g.key_length));
            set_key_at(g, raw, at, reinterpret_cast<const std::byte*>(k.data()));
        }
        set_child_at(g, raw, static_cast<int>(entries.size()), rightmost);
    }

    std::byte* block(std::uint32_t b) {
        if (blocks_.size() <= b) blocks_.resize(b + 1);
        return blocks_[b].data();
    }

    // Root, next free block (default: one past the last block) and the header.
    std::string bytes(std::uint32_t root, std::uint32_t next_free = 0) {
        header_.root = root;
        header_.next_free = next_free ? next_free : static_cast<std::uint32_t>(blocks_.size());
        store_header_links(header_);
        std::memcpy(blocks_[0].data(), header_.raw.data(), block_size);
        std::string out;
        for (const auto& b : blocks_) out.append(reinterpret_cast<const char*>(b.data()), block_size);
        return out;
    }

private:
    Header header_;
    std::vector<std::array<std::byte, block_size>> blocks_;
};

}  // namespace velm::index::testing
