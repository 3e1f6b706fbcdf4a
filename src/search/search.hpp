#pragma once
// Search by example and its result pipeline: the places the print/search
// screen's start keys and a shown match's keys lead to. The steps of a
// running search are in search_flow.hpp.
#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::search {

// F6: the normal search (through a key index when the index is on and a key
// criterion is in force, otherwise the sequential scan).
app::Place start_search(app::App& app);

// F8: the same with the index switched off first.
app::Place start_non_indexed_search(app::App& app);

// F7: every entry marked deleted, in entry order, to the output mode; no
// criteria, no report header.
app::Place find_deleted(app::App& app);

// F1 and F2 on a shown match: the running search goes on from it.
app::Place search_again(app::App& app);
app::Place search_again_backwards(app::App& app);

// "NO OTHER MATCHES FOUND", the total value of the matches and a key; the
// report closed by output mode; then a fresh print/search screen.
app::Place end_of_search(app::App& app);

// A shown match was saved (its keys brought up to date): the indexed walk's
// position is restored and the entry shown again; an entry of the
// alphabetical listing is delivered again with the listing's place kept.
app::Place result_saved(app::App& app);

}  // namespace velm::search
