#include "index/key_indexes.hpp"

namespace velm::index {
namespace {

constexpr std::size_t name_field = 14;  // characters of the catalogue name looked at
constexpr std::array<std::string_view, key_index_count> suffixes = {"01", "02", "03"};

}  // namespace

IndexNames index_names(std::string_view catalogue_name) {
    IndexNames out;
    bool drive = false;
    std::size_t dot = std::string_view::npos;
    for (std::size_t i = 0; i < name_field && i < catalogue_name.size(); ++i) {
        const char ch = catalogue_name[i];
        if (ch == ':') drive = true;
        else if (ch == '.') {
            dot = i;
            break;
        } else if (ch >= '1' && ch <= '9') {
            out.result = IndexNamesResult::digit;
            return out;
        }
    }
    const std::size_t width = drive ? 10 : 8;
    if (dot == std::string_view::npos || dot > width) return out;
    std::string base(catalogue_name.substr(0, dot));
    base.append(width - dot, 'X');
    for (std::size_t k = 0; k < suffixes.size(); ++k) out.names[k] = base.substr(0, width - 2).append(suffixes[k]);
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
