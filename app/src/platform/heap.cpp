#include "app/src/platform/heap.h"

#include <malloc.h>

namespace vesmar_app::platform {

void keep_heap_slack() noexcept {
    // Memory that held a secret was wiped by its owner before it was freed, so what the slack keeps
    // holds nothing readable. A refusal leaves glibc's default in place, which is only slower.
    (void)::mallopt(M_TOP_PAD, static_cast<int>(kHeapSlack));
    (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedApartFrom));
}

} // namespace vesmar_app::platform
