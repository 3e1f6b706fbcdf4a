#include "platform/memory.hpp"

#include <malloc.h>

namespace velm::platform {

void keep_freed_memory() noexcept {
    // Large blocks come from the heap, not from a mapping of their own that
    // is unmapped when freed; and the heap keeps what is freed at its top.
    constexpr int kept_bytes = 256 << 20;
    ::mallopt(M_MMAP_THRESHOLD, kept_bytes);
    ::mallopt(M_TRIM_THRESHOLD, kept_bytes);
}

}  // namespace velm::platform
