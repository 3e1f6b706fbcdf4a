#pragma once
// How the process keeps the memory it frees.

namespace velm::platform {

// Keeps memory freed by large jobs (an import's batches, a rebuild's sort)
// for the next allocation instead of handing it back to the system and
// faulting it in again: a batch job that allocates and frees tens of
// megabytes per step then runs at the speed of its work. The peak stays as
// it was. Call once, at the start of such a job.
void keep_freed_memory() noexcept;

}  // namespace velm::platform
