/*
 * Seals one 32-byte key under another and opens it again, with the nonce and the sealed bytes
 * carried as two base64 texts. Opening needs the same associated data that sealing was given, or
 * the tag check fails. wrap_aad builds that data from a label and the salt text.
 */
#include "vesmar-core/src/crypto/key_wrap.h"

#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/base64.h"

namespace vesmar_core {

std::string wrap_aad(std::string_view label, std::string_view salt_text) {
    std::string aad;
    aad.reserve(label.size() + 1 + salt_text.size());
    aad += label;
    // The zero byte marks where the label ends: without it "ab" with "c" and "a" with "bc" would
    // give the same bytes.
    aad.push_back('\0');
    aad += salt_text;
    return aad;
}

Result<std::pair<std::string, std::string>> seal_key(std::span<const std::uint8_t> wrapping_key,
                                                     std::span<const std::uint8_t> key,
                                                     std::string_view aad) {
    if (wrapping_key.size() != crypto::kKeySize || key.size() != crypto::kKeySize) {
        return std::unexpected(err());
    }
    const auto nonce = crypto::random_nonce();
    // The sealed bytes are ciphertext and tag only, so an ordinary buffer may hold them.
    const auto sealed = crypto::aes_gcm_seal(wrapping_key, nonce, crypto::as_bytes(aad), key);
    if (!sealed) {
        return std::unexpected(err());
    }
    return std::pair{encode_base64(nonce), encode_base64(*sealed)};
}

Result<SecretBytes> open_key(std::span<const std::uint8_t> wrapping_key, std::string_view iv_text,
                             std::string_view data_text, std::string_view aad) {
    if (wrapping_key.size() != crypto::kKeySize) {
        return std::unexpected(err());
    }
    auto nonce = decode(iv_text, crypto::kNonceSize);
    if (!nonce) {
        return std::unexpected(nonce.error());
    }
    auto wrapped = decode(data_text, crypto::kKeySize + crypto::kTagSize);
    if (!wrapped) {
        return std::unexpected(wrapped.error());
    }
    // Decrypt inside the wiping buffer, so the unwrapped key never sits in ordinary memory.
    SecretBytes key(*wrapped);
    if (!crypto::aes_gcm_open_in_place(wrapping_key, *nonce, crypto::as_bytes(aad), key.span())) {
        return std::unexpected(err());
    }
    // The buffer still holds 48 bytes here, the 32-byte key and the 16-byte tag; only the key may
    // stay visible to the caller.
    key.truncate(crypto::kKeySize);
    return key;
}

} // namespace vesmar_core
