#pragma once
// Standard base64 with "=" padding. The decoder accepts only the canonical text of a byte string, so two
// base64 members are equal exactly when their texts are, and the system compares them as texts.

#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_core {

// The longest text `decode` looks at; it bounds every decoded value to 18,000,000 bytes.
inline constexpr std::size_t kMaxBase64Text = 24'000'000;

std::string encode_base64(std::span<const std::uint8_t> bytes);

// Decodes canonical base64 (length a multiple of four, exactly the padding encoding produces, zero
// unused bits, nothing else). With `expected_length`, the decoded size must match it. Every refusal is
// the invalid-vault message.
Result<std::vector<std::uint8_t>> decode(std::string_view text,
                                         std::optional<std::size_t> expected_length = std::nullopt);

// The number of bytes `text` decodes to, without allocating, or nothing when it is not canonical
// base64 or longer than the decoder accepts.
std::optional<std::size_t> canonical_base64_length(std::string_view text);

// The same two directions for whole files, whose bytes and text must not stay behind in freed memory:
// the text goes into a wiping string, and the decoder (canonical text only, of at most `max_bytes`
// decoded bytes) into a wiping buffer. The decoder's refusal is the invalid-vault message.
SecureString encode_base64_secure(std::span<const std::uint8_t> bytes);

// Decodes a piece of a text that `canonical_base64_length` accepted, for a reader that takes a large
// value a piece at a time: `piece` starts at a multiple of four symbols of it and is a multiple of
// four long; `out` has room for the bytes it carries (three for every four symbols, less padding).
void decode_canonical_piece(std::string_view piece, std::uint8_t* out);
Result<SecretBytes> decode_base64_secure(std::string_view text, std::size_t max_bytes);

} // namespace vesmar_core
