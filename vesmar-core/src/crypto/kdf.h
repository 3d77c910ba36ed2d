#pragma once
// The one password-based key derivation of the system: PBKDF2-HMAC-SHA-256, 600,000 iterations, one
// 32-byte block. The iteration count is a constant of the derivation; a record's `iterations` field only
// declares it and is never read here.

#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/records.h"

#include <cstdint>
#include <span>

namespace vesmar_core {

inline constexpr std::uint32_t kKdfIterations = 600'000;
inline constexpr std::size_t kSaltSize = 32;
inline constexpr std::size_t kMaxPasswordUnits = 4096;

// 32 bytes from the password's UTF-8 bytes (as typed: no normalisation, no trimming) and the raw salt.
SecretBytes derive_key(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt);

// A new key-derivation record with 32 fresh random bytes of salt.
Kdf fresh_kdf();

} // namespace vesmar_core
