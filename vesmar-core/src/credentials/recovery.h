#pragma once
// The recovery key: 20 random bytes shown once as nine groups of four symbols, the last group being
// check symbols. The text form and the wraps are shared with the other editions.

#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesmar_core {

inline constexpr std::string_view kRecoveryAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr std::size_t kRecoverySecretSize = 20;

// 5-bit groups, most significant bit first, the last group zero-filled on the right; no padding. The
// symbols of a recovery secret are the secret, so the text comes back in a wiping string.
SecureString base32(std::span<const std::uint8_t> bytes);
// The first four symbols of the encoded first 3 bytes of SHA-256(check label || secret).
SecureString check_symbols(std::span<const std::uint8_t> secret);
// Nine groups of four symbols joined by "-": the 32 symbols of the 20-byte secret, then its check symbols.
SecretText format_recovery_key(std::span<const std::uint8_t> secret);
// The secret of a typed or pasted key. White space and "-" are ignored and letters may be lower case;
// anything else that is not a symbol, a wrong length or wrong check symbols is the wrong-key message.
Result<SecretBytes> parse_recovery_key(std::string_view text);

namespace credentials {
// HMAC-SHA-256(secret, label || 0x00 || salt text || 00 00 00 01): PBKDF2 with one iteration.
SecretBytes recovery_key_for_domain(std::span<const std::uint8_t> secret, std::string_view salt_text,
                                    std::string_view label);
} // namespace credentials

} // namespace vesmar_core
