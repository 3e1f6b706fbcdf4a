/*
 * Gives a catalogue its three key index names, opens and closes those indexes through an
 * IndexStore, and removes or adds an entry's keys in them. Position is what ties everything
 * together: element k of the names, the handles and the keys belongs to index k + 1, the number
 * reported in failed_index. Nothing is kept here between calls, since the handles belong to the
 * caller. Both upkeep functions pass fields through index_key, so a key is removed in exactly the
 * form it was added.
 */
#include "index/key_indexes.hpp"

#include "index/index_codes.hpp"
#include "storage/catalogue_names.hpp"

namespace velm::index {
namespace {

constexpr std::array<std::string_view, key_index_count> suffixes = {"01", "02", "03"};

}  // namespace

IndexNames index_names(std::string_view catalogue_name) {
    IndexNames out;
    const storage::IndexStem stem = storage::index_stem(catalogue_name);
    switch (stem.result) {
        case storage::IndexStemResult::digit: out.result = IndexNamesResult::digit; return out;
        case storage::IndexStemResult::no_names: out.result = IndexNamesResult::no_names; return out;
        case storage::IndexStemResult::ok: break;
    }
    for (std::size_t k = 0; k < suffixes.size(); ++k) out.names[k] = stem.stem + std::string(suffixes[k]);
    out.result = IndexNamesResult::ok;
    return out;
}

// index_file_names runs over files.size() but reads names.names, so differing sizes would read
// past an array.
static_assert(std::tuple_size_v<storage::IndexFileNames> == key_index_count);

storage::IndexFileNames index_file_names(std::string_view catalogue_name) {
    storage::IndexFileNames files;
    const IndexNames names = index_names(catalogue_name);
    if (names.result != IndexNamesResult::ok) return files;
    for (std::size_t k = 0; k < files.size(); ++k) files[k] = index_file_name(names.names[k]);
    return files;
}

IndexOpening open_indexes(IndexStore& store, IndexHandles& handles, std::string_view catalogue_name) {
    // Closing comes before the name is judged, so a name without indexes does not leave the
    // previous catalogue's handles in use.
    close_indexes(store, handles);
    IndexOpening result;
    const IndexNames names = index_names(catalogue_name);
    result.names = names.result;
    if (names.result != IndexNamesResult::ok) return result;
    for (int k = 0; k < key_index_count; ++k) {
        const int code = store.index_open(handles[static_cast<std::size_t>(k)], names.names[static_cast<std::size_t>(k)]);
        if (code != 0) {
            result.code = code;
            // Indexes opened before the failure stay open: a failure at k = 1 reports index 2
            // while index 1 still needs close_indexes.
            result.failed_index = k + 1;
            return result;
        }
    }
    return result;
}

void close_indexes(IndexStore& store, IndexHandles& handles) {
    for (Handle& h : handles) store.index_close(h);
}

std::string index_key(std::string_view field) {
    std::string key(field.substr(0, key_length));
    key.resize(key_length, ' ');
    return key;
}

bool holds_keys(const EntryKeys& keys) {
    // The explicit length keeps the zero byte in the set; built from the bare literal, the view
    // would end before it.
    constexpr std::string_view nothing(" \0", 2);
    for (const std::string& k : keys)
        if (std::string_view(k).substr(0, key_length).find_first_not_of(nothing) != std::string_view::npos) return true;
    return false;
}

KeyUpkeep remove_entry_keys(IndexStore& store, const IndexHandles& handles, const EntryKeys& keys, std::int64_t entry) {
    KeyUpkeep r;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const int code = store.index_delete(handles[i], index_key(keys[i]), entry);
        if (code == code::ok) continue;
        if (code == code::not_found) {
            r.some_missing = true;
            continue;
        }
        // Nothing is rolled back: keys already removed from earlier indexes stay removed.
        r.code = code;
        r.failed_index = static_cast<int>(i) + 1;
        break;
    }
    return r;
}

KeyUpkeep add_entry_keys(IndexStore& store, const IndexHandles& handles, const EntryKeys& keys, std::int64_t entry) {
    KeyUpkeep r;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string key = index_key(keys[i]);
        // The test runs on the padded, cut key, so a field whose first 40 characters are blank is
        // skipped even when text follows them.
        if (key.find_first_not_of(' ') == std::string::npos) continue;
        const int code = store.index_insert(handles[i], key, entry);
        if (code == code::ok) continue;
        r.code = code;
        r.failed_index = static_cast<int>(i) + 1;
        break;
    }
    return r;
}

}  // namespace velm::index
