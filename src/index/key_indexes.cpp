#include "index/key_indexes.hpp"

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

IndexOpening open_indexes(IndexStore& store, IndexHandles& handles, std::string_view catalogue_name) {
    close_indexes(store, handles);
    IndexOpening result;
    const IndexNames names = index_names(catalogue_name);
    result.names = names.result;
    if (names.result != IndexNamesResult::ok) return result;
    for (int k = 0; k < key_index_count; ++k) {
        const int code = store.index_open(handles[static_cast<std::size_t>(k)], names.names[static_cast<std::size_t>(k)]);
        if (code != 0) {
            result.code = code;
            result.failed_index = k + 1;
            return result;
        }
    }
    return result;
}

void close_indexes(IndexStore& store, IndexHandles& handles) {
    for (Handle& h : handles) store.index_close(h);
}

}  // namespace velm::index
