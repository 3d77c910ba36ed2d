#pragma once
// How the process's heap hands memory back. A save makes buffers as large as the vault (its text, the
// sealed bytes, the file read back) and many small values, and lets them all go again. By default glibc
// soon gives freed memory back to the system, so the next save gets fresh pages, and on virtual
// machines a fresh page costs more than parsing and encrypting its bytes. With a bounded slack kept at
// the heap's top a save reuses the memory of the last one.

#include "vesmar-core/src/crypto/huge_pages.h"

#include <cstddef>

namespace vesmar_app::platform {

// At most this much free memory stays at the heap's top: a 2,000-item vault's save works within it.
inline constexpr std::size_t kHeapSlack = 16u << 20;

// Buffers from this size up are mapped apart and returned as soon as they are released: only a vault
// near its size limit makes them, and from the same size they ask for huge pages.
inline constexpr std::size_t kMappedApartFrom = vesmar_core::kHugePageAdviceFrom;

// Sets both for the whole process; called once at start-up, before any thread is made.
void keep_heap_slack() noexcept;

} // namespace vesmar_app::platform
