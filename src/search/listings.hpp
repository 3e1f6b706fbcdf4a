#pragma once
// Listings: a range of entries in entry order (F3) and all entries in the
// key order of one of the three key indexes (F4), to the output mode, and
// the way out of a listing. The alphabetical listing's steps are in
// search_flow.hpp.
#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::search {

// F3: asks for the first and last entry, then lists them.
app::Place list_range(app::App& app);

// F4: the listing's preparation, the index menu, then the listing.
app::Place alpha_listing(app::App& app);

// "END OF LISTING", running_total 0, a key, then a fresh print/search screen.
// Also F9 on page 2 or 3 of a shown result.
app::Place end_of_listing(app::App& app);

// After a save of the shown entry of the alphabetical listing (its keys
// removed and added again, the cursor undefined): the cursor goes back to
// just before the entry that followed it, or the listing is marked at its end.
void keep_listing_place(app::App& app);

}  // namespace velm::search
