#pragma once
// Wrapping a 32-byte vault key under a 32-byte wrapping key with AES-256-GCM. The password wrap and the
// recovery wrap share this primitive and the associated-data builder, each with labels of its own.

#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vesmar_core {

// label, one 0x00 byte, then the envelope's kdf salt as its base64 text (not decoded).
std::string wrap_aad(std::string_view label, std::string_view salt_text);

// (iv text, data text): a fresh 12-byte nonce and the 48 bytes of ciphertext and tag, both base64.
Result<std::pair<std::string, std::string>> seal_key(std::span<const std::uint8_t> wrapping_key,
                                                     std::span<const std::uint8_t> key, std::string_view aad);
// The unwrapped 32-byte key; the invalid-vault message for every failure.
Result<SecretBytes> open_key(std::span<const std::uint8_t> wrapping_key, std::string_view iv_text,
                             std::string_view data_text, std::string_view aad);

} // namespace vesmar_core
