#pragma once
// A memory limit for a C library whose allocator functions take no context (libspng): every block it
// asks for is charged to the account that the running call named on this thread, and refused once the
// account's limit would be passed, so the library reports an allocation failure instead of growing.
// Freed blocks are wiped, as with the wiping allocator.

#include <cstddef>
#include <limits>

namespace vesmar_app::images {

struct MemoryAccount {
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    std::size_t held = 0; // bytes of the blocks not yet freed, their bookkeeping included
};

// Names `account` as the one in charge on this thread for the scope's lifetime. Every call into the
// library on behalf of one account, its creation and release included, runs inside such a scope.
class Charging {
public:
    explicit Charging(MemoryAccount& account);
    ~Charging();
    Charging(const Charging&) = delete;
    Charging& operator=(const Charging&) = delete;

private:
    MemoryAccount* previous_;
};

// malloc-style functions that charge the account in charge (none: no limit). A block that shrinks keeps
// its place and its charge, so a library that trims its buffer never needs the old and the new at once.
void* charged_malloc(std::size_t size);
void* charged_calloc(std::size_t count, std::size_t size);
void* charged_realloc(void* pointer, std::size_t size);
void charged_free(void* pointer);

} // namespace vesmar_app::images
