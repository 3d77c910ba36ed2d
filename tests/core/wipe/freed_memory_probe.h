#pragma once
// Watches one heap block: when it is freed, its bytes at that moment are copied aside, so a test can
// tell whether the owner wiped it. The global allocation functions of this test binary report to it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace freed_memory_probe {

// Starts watching `size` bytes at `block` (the start of a heap allocation).
void watch(const void* block, std::size_t size);
// The bytes the block held when it was freed, or nothing if it has not been freed since `watch`.
bool freed();
std::vector<std::uint8_t> bytes_at_free();

} // namespace freed_memory_probe
