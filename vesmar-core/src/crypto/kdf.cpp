/*
 * Derives a 32-byte key from a password and salt, and builds the record that keeps a new salt as
 * base64.
 */
#include "vesmar-core/src/crypto/kdf.h"

#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/pbkdf2.h"
#include "vesmar-core/src/formats/base64.h"

#include <array>

namespace vesmar_core {

SecretBytes derive_key(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt) {
    // The count is the shared constant, so changing it changes the key for every existing salt.
    return pbkdf2::derive(password, salt, kKdfIterations, crypto::kKeySize);
}

Kdf fresh_kdf() {
    std::array<std::uint8_t, kSaltSize> salt{};
    crypto::random_bytes(salt);
    return Kdf{.name = std::string(kKdfName),
               .hash = std::string(kKdfHash),
               .iterations = kKdfIterations,
               .salt = encode_base64(salt)};
}

} // namespace vesmar_core
