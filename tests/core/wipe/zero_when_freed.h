#pragma once
// The assertion of the wiping tests: a block that its owner releases is freed, and freed as zeros.

#include "tests/core/wipe/freed_memory_probe.h"

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>

namespace freed_memory_probe {

// Runs `release` and tells whether the block was freed, and freed as zeros.
template <class Release>
::testing::AssertionResult zero_when_freed(const void* block, std::size_t size, Release&& release) {
    watch(block, size);
    release();
    if (!freed()) {
        return ::testing::AssertionFailure() << "the block was not freed";
    }
    const auto bytes = bytes_at_free();
    if (!std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
        return ::testing::AssertionFailure() << "the block still held its bytes when it was freed";
    }
    return ::testing::AssertionSuccess();
}

} // namespace freed_memory_probe
