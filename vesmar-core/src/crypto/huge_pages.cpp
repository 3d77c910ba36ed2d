#include "vesmar-core/src/crypto/huge_pages.h"

#include <cstdint>
#include <sys/mman.h>

namespace vesmar_core {

void advise_huge_pages(void* data, std::size_t size) noexcept {
    constexpr std::uintptr_t kHugePage = 2u << 20;
    if (data == nullptr || size < kHugePageAdviceFrom) {
        return;
    }
    // Only pages that lie wholly inside the buffer: the advice never reaches memory that other
    // allocations share.
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
    if (end > first) {
        (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
}

} // namespace vesmar_core
