#pragma once
// Advice for the few buffers of many megabytes (a vault near its size limit, its base64 text, the file
// read into memory). Touching fresh memory page by page costs more than parsing and encrypting all of it
// together; with 2 MB pages the kernel takes one fault where it took 512. Transparent huge pages are
// commonly on "madvise" only, so the buffer has to ask, before its first byte is written.

#include <cstddef>

namespace vesmar_core {

// Buffers smaller than this are left to the ordinary pages: the advice only covers whole aligned 2 MB
// pages inside a buffer, and small ones mostly reuse memory the allocator already holds.
inline constexpr std::size_t kHugePageAdviceFrom = 4u << 20;

// Asks for huge pages over the whole aligned 2 MB pages inside [data, data + size), when `size` is at
// least kHugePageAdviceFrom. Never fails: the advice is a hint, and memory without it works the same.
void advise_huge_pages(void* data, std::size_t size) noexcept;

} // namespace vesmar_core
