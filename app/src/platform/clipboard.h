#pragma once
// The system clipboard, as far as the sensitive copy needs it. Every call runs on the main thread.

#include "vesmar-core/src/crypto/secret.h"

#include <cstdint>
#include <expected>

namespace vesmar_app::platform {

// Another program holds the clipboard, or there is no clipboard to write to; the host words it.
enum class ClipboardError { Busy };
template <class T> using ClipboardResult = std::expected<T, ClipboardError>;

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Puts `text` on the clipboard as a secret that clipboard managers keep out of their history, and
    // answers the clipboard's change counter right after the write (never 0).
    virtual ClipboardResult<std::uint64_t> write_secret(const vesmar_core::SecretText& text) = 0;
    // Empties the clipboard when it still carries the write that answered `counter`. Answers whether
    // it emptied it; a later copy by the user is left alone.
    virtual ClipboardResult<bool> clear_if_unchanged(std::uint64_t counter) = 0;
};

} // namespace vesmar_app::platform
