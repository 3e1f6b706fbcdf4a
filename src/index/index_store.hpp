#pragma once
// The index store: key indexes kept as B+-tree files (.NDX or compact
// layout, see ndx_format.hpp), each with one cursor. Every operation returns
// a result code (index_codes.hpp): 0 on success. A failed file operation
// gives the program's error number of that failure (53, no such file, is
// code 2 for index_open). Nothing throws.
//
// Insert and delete are each whole or not at all across failures, kills and
// power cuts: their blocks go through a JournaledFiles (storage/
// journaled_files.hpp) with the index file's own journal ("VELMXX01.JNL"),
// on the device before they return; within a change begun on that
// JournaledFiles (a save with its keys) they are part of it instead, and go
// with its commit. index_open settles a journal that a cut-off change left.
// Reading goes through a block cache. Insert and delete leave the cursor
// before the first entry (callers seek again).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/index_codes.hpp"
#include "index/ndx_format.hpp"
#include "platform/file_system.hpp"
#include "storage/journaled_files.hpp"

namespace velm::index {

namespace detail {
class Tree;
}

// Names an open index: 1, 2, ...; 0 is no index.
using Handle = int;

// Blocks the cache of one open index holds (14 MiB): a file of no more is
// held whole once read; a larger one keeps the upper levels of its tree and
// the blocks last used, so the memory an index takes grows with its use up
// to this, not with its file (a file of more than 64 times as many blocks
// gets a 64th of its blocks, for the upper levels of its tree).
inline constexpr std::size_t default_cache_blocks = 28672;

// The file an index name stands for: upper case, blanks dropped, ".NDX"
// added when it has no ".".
std::string index_file_name(std::string_view name);

class IndexStore {
public:
    // Over a JournaledFiles the store shares its changes; over any other
    // file system it makes one of its own.
    explicit IndexStore(platform::FileSystem& files, std::size_t cache_blocks = default_cache_blocks);
    ~IndexStore();
    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;

    // Opens an existing index file for reading and writing, cursor before the
    // first entry, after settling its journal (see above). A file whose
    // header, root block number or root block breaks the tree rules (checks
    // that read two blocks) is not opened. handle: the new handle, 0 on
    // failure. Codes: 2 no such file, 120 not an index file, 126, or the
    // file layer's error number (76 path not found, 70 permission denied,
    // ...).
    int index_open(Handle& handle, std::string_view name);

    // Closes the index and sets handle to 0. 104 (handle left alone) when it
    // is not open.
    int index_close(Handle& handle);

    // Moves the cursor and returns the entry under it: its whole stored key
    // into `key`, its record number into `record`. Modes: -2 first entry;
    // -1 previous; 0 first entry whose key begins with `key` (at most the key
    // length; empty: the first entry); 1 next (from before the first: the
    // first). Codes: 123 nothing that way (a failed next leaves the cursor
    // after the last, a failed previous before the first) or the index is
    // empty; 122 no key begins with the text (cursor unchanged); 125 text
    // longer than the key; 1 unknown mode; 104; 120 damaged file. On any
    // failure key and record are left as they were.
    int index_seek(Handle handle, std::string& key, std::int64_t& record, int mode);

    // Adds (key, record) after every entry with an equal key. Codes: 125 key
    // not exactly the key length; 63 record below 1 or past what the layout
    // holds (compact: 65,535); 124 equal key where the unique flag is set;
    // 61 no block number left (compact: 65,535 blocks); 104; 120.
    int index_insert(Handle handle, std::string_view key, std::int64_t record);

    // Removes the first entry in key order with this key and this record
    // number. Codes: 122 no such entry; 125; 63 record number negative or past
    // the layout; 104; 120.
    int index_delete(Handle handle, std::string_view key, std::int64_t record);

    // The header of an open index (for tools and tests); null when not open.
    const Header* header(Handle handle) const;

private:
    struct Open {
        std::unique_ptr<detail::Tree> tree;
        std::string journal;  // the index file's own journal
    };
    detail::Tree* tree(Handle handle) const;
    template <class Op>
    int change(Handle handle, Op op);

    std::unique_ptr<storage::JournaledFiles> own_files_;  // when not given a JournaledFiles
    storage::JournaledFiles& files_;
    int take_back_listener_ = 0;
    std::size_t cache_blocks_;
    std::vector<Open> open_;
};

}  // namespace velm::index
