/*
 * Stores the requested size in a header just before the pointer it hands out, and reads it back to
 * know how much to copy or wipe. Pointers from these functions must therefore come back to
 * wiping_free or wiping_realloc, not to the plain heap calls.
 */
#include "vesmar-core/src/crypto/wiping_alloc.h"

#include "vesmar-core/src/crypto/secret.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vesmar_core {
namespace {

// Each block carries its size in front of it, so that freeing and growing can wipe the whole block.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t block_size(void* pointer) {
    std::size_t size = 0;
    std::memcpy(&size, static_cast<unsigned char*>(pointer) - kHeader, sizeof size);
    return size;
}

} // namespace

void* wiping_malloc(std::size_t size) {
    // Without this check a huge size plus the header would wrap round to a tiny block.
    if (size > std::numeric_limits<std::size_t>::max() - kHeader) {
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    return block + kHeader;
}

void* wiping_calloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) {
        return nullptr;
    }
    void* block = wiping_malloc(count * size);
    if (block != nullptr) {
        std::memset(block, 0, count * size);
    }
    return block;
}

void wiping_free(void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    wipe(block, block_size(pointer) + kHeader);
    std::free(block);
}

// Moves the content to a new block even when shrinking, so the old one can be wiped. On failure
// the old block stays valid and still belongs to the caller.
void* wiping_realloc(void* pointer, std::size_t size) {
    void* grown = wiping_malloc(size);
    if (grown == nullptr || pointer == nullptr) {
        return grown;
    }
    std::memcpy(grown, pointer, std::min(size, block_size(pointer)));
    wiping_free(pointer);
    return grown;
}

} // namespace vesmar_core
