#pragma once
// The indexed search: a search with a TYPE, DESCRIPTION or SOURCE/MFGR
// criterion walks that field's key index from the first key that begins with
// the criterion, in key order, and hands each entry to the criteria test. The
// walk's steps are in search_flow.hpp.
#include "app/state.hpp"

namespace velm::search {

// After a shown match was saved (which leaves the store's cursor undefined):
// the cursor of search_index goes just before the first entry whose key
// begins with resume_text, so that the walk starts over at its first match.
// Before any indexed search search_index is 0 and nothing changes.
void restore_index_position(app::App& app);

}  // namespace velm::search
