#pragma once
// malloc-style functions for C libraries that take an allocator (libspng): every block they
// hand back is wiped before it returns to the heap, so a library's own buffers of decrypted or
// imported content leave nothing behind in freed memory.

#include <cstddef>

namespace vesmar_core {

void* wiping_malloc(std::size_t size);
void* wiping_calloc(std::size_t count, std::size_t size);
void* wiping_realloc(void* pointer, std::size_t size);
void wiping_free(void* pointer);

} // namespace vesmar_core
