#pragma once
// Index walks that read their records ahead. In the output modes that show
// no entry on the form (the printer and disk modes) the walks and listings
// through a key index take the index's entries ahead of themselves, a batch
// at a time, and the records of a batch are read then, in file order, with
// neighbours in one read (storage::RecordFile::hold): in key order a record
// read on its own costs a system call, and the records of a catalogue lie in
// the order they were made. The walk sees the entries, codes and record
// bytes it would have seen seek by seek; in the other modes each entry is
// sought as it is needed.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/state.hpp"

namespace velm::search {

// Whether the walk takes the entry after one with this key into its batch.
using TakeAfter = std::function<bool(std::string_view key)>;

// index_seek mode 1 on index `handle` for a walk whose cursor lies on the
// entry it had last (key, record): the next entry, from the batch taken
// ahead (taking the next batch when it is used up, while `take_after` says),
// or the code that ended the taking.
int next_walked_entry(app::App& app, index::Handle handle, std::string& key, std::int64_t& record,
                      const TakeAfter& take_after);

// The walk ends or turns: the store's cursor goes back onto the entry the
// walk had last, and the records read ahead go.
void end_read_ahead(app::App& app) noexcept;

}  // namespace velm::search
