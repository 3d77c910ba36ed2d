/*
 * Keeps a running total of the bytes that blocks take, headers included, against the limit of the
 * account current on this thread. Each block stores its requested size just before the pointer
 * handed out, which lets freeing and resizing work from the pointer alone.
 */
#include "app/src/images/memory_account.h"

#include "vesmar-core/src/crypto/wiping_alloc.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vesmar_app::images {
namespace {

// Each block carries the size it was given in front of it, so that freeing can give the charge back.
constexpr std::size_t kHeader = alignof(std::max_align_t);

thread_local MemoryAccount* charged = nullptr;

std::size_t given_size(void* pointer) {
    std::size_t size = 0;
    std::memcpy(&size, static_cast<unsigned char*>(pointer) - kHeader, sizeof size);
    return size;
}

} // namespace

// The previous account is kept and put back by the destructor, so scopes can nest.
Charging::Charging(MemoryAccount& account) : previous_(std::exchange(charged, &account)) {}

Charging::~Charging() {
    charged = previous_;
}

void* charged_malloc(std::size_t size) {
    if (size > std::numeric_limits<std::size_t>::max() - kHeader) {
        return nullptr;
    }
    const std::size_t block = size + kHeader;
    MemoryAccount* account = charged;
    // Written as a subtraction so that the sum cannot wrap. With a 16-byte header, a limit of 100
    // and 60 held, a request for 24 makes a block of 40 and just fits; 25 is refused.
    if (account != nullptr && (block > account->limit || account->held > account->limit - block)) {
        return nullptr;
    }
    auto* raw = static_cast<unsigned char*>(vesmar_core::wiping_malloc(block));
    if (raw == nullptr) {
        return nullptr;
    }
    std::memcpy(raw, &size, sizeof size);
    if (account != nullptr) {
        account->held += block;
    }
    return raw + kHeader;
}

void* charged_calloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) {
        return nullptr;
    }
    void* block = charged_malloc(count * size);
    if (block != nullptr) {
        std::memset(block, 0, count * size);
    }
    return block;
}

void charged_free(void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    const std::size_t block = given_size(pointer) + kHeader;
    if (MemoryAccount* account = charged; account != nullptr) {
        // Clamped so that a block charged elsewhere, or not at all, cannot wrap the total below
        // zero.
        account->held -= std::min(account->held, block);
    }
    vesmar_core::wiping_free(static_cast<unsigned char*>(pointer) - kHeader);
}

void* charged_realloc(void* pointer, std::size_t size) {
    if (pointer == nullptr) {
        return charged_malloc(size);
    }
    const std::size_t old = given_size(pointer);
    if (size <= old) {
        return pointer;
    }
    // Old and new blocks are both charged until the copy is done, so growing needs room for both.
    // On refusal the old block stays valid and still belongs to the caller.
    void* grown = charged_malloc(size);
    if (grown == nullptr) {
        return nullptr;
    }
    std::memcpy(grown, pointer, old);
    charged_free(pointer);
    return grown;
}

} // namespace vesmar_app::images
