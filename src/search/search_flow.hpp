#pragma once
// The loop every search and listing runs in. Each step of a search looks at
// one candidate (or moves to the next) and says what comes next: another
// step, or a place of the program (a match shown on the form, the end of the
// search, ...). The loop runs the steps one after the other, so a search
// that passes over, prints or writes a million entries uses constant stack;
// a match shown on the form leaves the loop, and F1 there enters it again
// at continue_search with the position kept in SearchState.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/place.hpp"
#include "app/state.hpp"

namespace velm::search {

enum class Step : std::uint8_t {
    sequential_scan,            // from entry 1 to the entry count
    scan_current,               // read scan_entry and look at it, or end the scan
    pass_over_entries,          // from scan_entry on, the entries that come to nothing
    examine_entry,              // the criteria test of a candidate whose main record is read
    deliver_match,              // show, print or write the match by output mode
    continue_search,            // on from the shown or last examined entry
    continue_search_backwards,  // F2: back through the index
    next_sequential_entry,
    next_index_match,
    previous_index_match,
    show_listed_entry,          // the alphabetical listing's entry under the cursor
    next_listed_entry,
    count_
};

// The next step, or the place the search leaves the loop for. Held as one
// number: every step returns one, and so it comes back whole in a register
// rather than put together in memory byte by byte.
class Flow {
public:
    static constexpr Flow go(Step s) { return Flow(static_cast<std::uint16_t>(s)); }
    static constexpr Flow leave(app::Place p) { return Flow(static_cast<std::uint16_t>(leaves | static_cast<std::uint8_t>(p))); }

    constexpr Step step() const { return static_cast<Step>(code_); }
    constexpr std::optional<app::Place> place() const {
        if ((code_ & leaves) == 0) return std::nullopt;
        return static_cast<app::Place>(code_ & 0xFF);
    }

private:
    static constexpr std::uint16_t leaves = 0x100;
    constexpr explicit Flow(std::uint16_t code) : code_(code) {}
    std::uint16_t code_;
};
inline constexpr Flow go(Step s) { return Flow::go(s); }
inline constexpr Flow leave(app::Place p) { return Flow::leave(p); }

// Runs steps from `first` until one leaves for a place, and returns it.
app::Place run_search(app::App& app, Flow first);

// --- the steps, by owner -------------------------------------------------------

// The search by example.
Flow sequential_scan(app::App& app);
Flow scan_current(app::App& app);
Flow pass_over_entries(app::App& app);
Flow examine_entry(app::App& app);
Flow deliver_match(app::App& app);
Flow continue_search(app::App& app);
Flow continue_search_backwards(app::App& app);
Flow next_sequential_entry(app::App& app);

// The indexed search.
Flow next_index_match(app::App& app);
Flow previous_index_match(app::App& app);

// The alphabetical listing.
Flow show_listed_entry(app::App& app);
Flow next_listed_entry(app::App& app);

// --- used between the owners ---------------------------------------------------

// Chooses the index by the key criteria in force and looks up its criterion.
Flow begin_indexed_search(app::App& app);

// Index k's criterion lookup: index_criterion and resume_text become the
// first 40 characters of the criterion, search_index the index's handle;
// seek mode 0. Returns the store's code; on 0 the cursor lies on the first
// entry whose key begins with the criterion.
int seek_criterion(app::App& app, int index, std::string_view criterion);

// Before an entry of the alphabetical listing is shown on the form: notes
// the entry after it, so that the listing keeps its place through a save.
void remember_next_listed(app::App& app);

// Draws what the matches delivered unseen would have left on the screen
// (deliver_match in the disk modes); nothing when nothing is owed. A step
// that runs unseen calls it before it writes anything.
void show_owed_delivery(app::App& app);

// poll_key for the steps that run unseen: while a showing is owed, the
// keyboard is looked at without showing the screen, and the owed showing is
// drawn first when a key waits or a frame is due.
std::string poll_seen(app::App& app);

// The current entry goes to the indexes' cursor: scan_entry and
// current_entry become the record number the cursor gave, its main record
// is read.
void take_indexed_candidate(app::App& app);

}  // namespace velm::search
