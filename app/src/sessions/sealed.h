#pragma once
// Small records sealed under a key derived from the open vault for one purpose (the editor draft, the
// retired envelope): readable only while that vault is unlocked, useless for any other purpose, and
// unreadable once the vault key changes. The same key names files stably and unguessably.

#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesmar_app::sealed {

// A sealed record: {"version":1,"iv":...,"data":...} in this member order.
struct Sealed {
    std::uint8_t version = 1;
    std::string iv;   // base64 of the 12-byte nonce
    std::string data; // base64 of ciphertext and 16-byte tag

    // Exactly the three keys (each once, no other), or an array of the three in order. The error is
    // the reader's description.
    static vesmar_core::Described<Sealed> from_value(const vesmar_core::Json& value);
    // From text: a repeated key is refused as well.
    static vesmar_core::Described<Sealed> from_text(std::string_view text);

    std::string compact() const;
    vesmar_core::Json to_value() const;
};

class Key {
public:
    // HMAC-SHA-256 keyed with the session's vault key over the purpose label alone.
    static Key for_session(const vesmar_core::Session& session, std::string_view purpose);

    // 64 lower-case hexadecimal digits: HMAC-SHA-256 under this key over the file-name label, one zero
    // byte and `input`.
    std::string name(std::span<const std::uint8_t> input) const;

    vesmar_core::Result<Sealed> seal(std::span<const std::uint8_t> associated_data,
                                     std::span<const std::uint8_t> plaintext) const;
    // `bound` is the largest plaintext the caller accepts, in bytes.
    vesmar_core::Result<vesmar_core::SecretBytes> open(std::span<const std::uint8_t> associated_data,
                                                       const Sealed& sealed, std::size_t bound) const;

private:
    explicit Key(vesmar_core::SecretBytes bytes) : bytes_(std::move(bytes)) {}
    vesmar_core::SecretBytes bytes_;
};

} // namespace vesmar_app::sealed
