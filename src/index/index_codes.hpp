#pragma once
// Result codes of the index store: 0 success, the store's own codes, and the
// program's error numbers of failed file operations passed through as they are.
namespace velm::index::code {

inline constexpr int ok = 0;
inline constexpr int bad_argument = 1;        // seek mode not -2, -1, 0 or 1; unsorted build input; bad index spec
inline constexpr int file_not_found = 2;      // index_open: no such file (the file layer's error 53)
inline constexpr int index_full = 61;         // no block number left in the layout (compact: 65,535)
inline constexpr int record_out_of_range = 63;  // record number below 1 (insert), negative, or past the layout's field
inline constexpr int not_open = 104;          // handle names no open index
inline constexpr int not_an_index = 120;      // header fails validation, or a damaged block, cycle or depth found later
inline constexpr int not_found = 122;         // seek mode 0: no key begins with the text; delete: no such entry
inline constexpr int no_entry = 123;          // nothing before or after the cursor, or the index is empty
inline constexpr int duplicate_key = 124;     // equal key inserted where the unique flag is set
inline constexpr int bad_key_length = 125;    // insert and delete need exactly the key length, seek at most
inline constexpr int no_memory = 126;         // the store's buffers could not be had

}  // namespace velm::index::code
