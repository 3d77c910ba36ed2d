/*
 * Replaces the global new and delete with malloc and free, so that a block can be inspected in the
 * last moment before it is freed. A test first arms a watch on one address or a search for a
 * pattern, then lets the owner release its memory, then asks for the result. The delete operators
 * here pass through release, which records what it finds in per-thread state, so a block freed on
 * another thread goes unnoticed.
 */
#include "tests/core/wipe/freed_memory_probe.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

namespace freed_memory_probe {
namespace {

constexpr std::size_t kMaxWatched = 4096;

// Written from inside operator delete, which must not allocate: fixed storage only.
struct Probe {
    const void* block = nullptr;
    std::size_t size = 0;
    bool freed = false;
    std::array<std::uint8_t, kMaxWatched> bytes{};
};
thread_local Probe probe;

constexpr std::size_t kMaxPattern = 64;

struct Search {
    bool active = false;
    bool seen = false;
    std::size_t size = 0;
    std::array<char, kMaxPattern> pattern{};
};
thread_local Search search;

bool holds_pattern(const void* block) noexcept {
    // The usable size can exceed the size asked for, so leftovers in the slack are found too.
    const std::size_t size = malloc_usable_size(const_cast<void*>(block));
    return memmem(block, size, search.pattern.data(), search.size) != nullptr;
}

void* allocate(std::size_t size) {
    // malloc(0) may return null, which would be mistaken for exhausted memory.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void release(void* p) noexcept {
    if (p != nullptr && search.active && !search.seen && holds_pattern(p)) {
        search.seen = true;
    }
    if (p != nullptr && p == probe.block) {
        std::memcpy(probe.bytes.data(), p, probe.size);
        probe.freed = true;
        // One free ends the watch: a later block at the same address must not overwrite the copy.
        probe.block = nullptr;
    }
    std::free(p);
}

} // namespace

void watch(const void* block, std::size_t size) {
    probe.block = block;
    // The block must hold at least this many bytes, as release copies them all; a size of 5000 is
    // cut to 4096.
    probe.size = size < kMaxWatched ? size : kMaxWatched;
    probe.freed = false;
}

bool freed() {
    return probe.freed;
}

std::vector<std::uint8_t> bytes_at_free() {
    return {probe.bytes.begin(), probe.bytes.begin() + static_cast<std::ptrdiff_t>(probe.size)};
}

void search_freed_blocks_for(std::string_view pattern) {
    search.size = pattern.size() < kMaxPattern ? pattern.size() : kMaxPattern;
    std::memcpy(search.pattern.data(), pattern.data(), search.size);
    search.seen = false;
    // An empty pattern would match in every block, so it leaves the search off.
    search.active = search.size != 0;
}

bool pattern_seen() {
    search.active = false;
    return search.seen;
}

} // namespace freed_memory_probe

void* operator new(std::size_t size) {
    return freed_memory_probe::allocate(size);
}
void* operator new[](std::size_t size) {
    return freed_memory_probe::allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept {
    freed_memory_probe::release(p);
}
void operator delete[](void* p) noexcept {
    freed_memory_probe::release(p);
}
// The size is not needed, as malloc keeps its own.
void operator delete(void* p, std::size_t) noexcept {
    freed_memory_probe::release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    freed_memory_probe::release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    freed_memory_probe::release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    freed_memory_probe::release(p);
}
