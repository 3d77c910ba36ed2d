#pragma once
// Watches one heap block: when it is freed, its bytes at that moment are copied aside, so a test can
// tell whether the owner wiped it. The global allocation functions of this test binary report to it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace freed_memory_probe {

// Starts watching `size` bytes at `block` (the start of a heap allocation).
void watch(const void* block, std::size_t size);
// The bytes the block held when it was freed, or nothing if it has not been freed since `watch`.
bool freed();
std::vector<std::uint8_t> bytes_at_free();

// Starts looking into every block freed from now on for `pattern` (at most 64 bytes), for a secret whose
// copies cannot be pointed at one by one; `pattern_seen` stops looking and tells whether a freed block
// still held it.
void search_freed_blocks_for(std::string_view pattern);
bool pattern_seen();

} // namespace freed_memory_probe
