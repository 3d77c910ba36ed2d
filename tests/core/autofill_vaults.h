#pragma once
// Version-6 vaults for the AutoFill tests. The core makes the vault, its key and its wraps; a test then
// seals an item list of its own choosing under that key, so that lists the core would never write
// (2,001 items, two equal ids, a null in `deletedAt`) reach AutoFill through a real envelope.

#include "vesmar-core/src/credentials/credentials.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/json.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace autofill_vaults {

inline constexpr std::string_view kPassword = "een wachtwoord van de proef";

inline vesmar_core::credentials::CredentialRotation make_vault(const vesmar_core::Json& entries) {
    auto rotated = vesmar_core::Session::rotate(entries, vesmar_core::SecretText(kPassword));
    if (!rotated) {
        throw std::runtime_error(rotated.error());
    }
    return std::move(*rotated);
}

// `envelope` with its item list replaced by `plaintext`, sealed under the session's key.
inline vesmar_core::Envelope sealed_with(const vesmar_core::Session& session, vesmar_core::Envelope envelope,
                                         std::string_view plaintext) {
    namespace crypto = vesmar_core::crypto;
    const auto nonce = crypto::random_nonce();
    envelope.cipher.iv = vesmar_core::encode_base64(nonce);
    const auto aad = envelope.aad();
    const auto sealed =
        aad ? crypto::aes_gcm_seal(session.key(), nonce, crypto::as_bytes(*aad), crypto::as_bytes(plaintext))
            : std::nullopt;
    if (!sealed) {
        throw std::runtime_error("the test list could not be sealed");
    }
    envelope.data = vesmar_core::encode_base64(*sealed);
    return envelope;
}

// One item as the page writes it, with the members AutoFill reads and those it skips.
inline vesmar_core::Json text(std::string_view value) {
    return vesmar_core::Json(vesmar_core::Json::string_t(value.data(), value.size()));
}

inline vesmar_core::Json item(std::string_view id, std::string_view url, std::string_view password) {
    vesmar_core::Json value = vesmar_core::Json::object();
    value["id"] = text(id);
    value["title"] = "Bank";
    value["username"] = "anna@bank.example";
    value["password"] = text(password);
    value["url"] = text(url);
    value["notes"] = "";
    value["createdAt"] = "2024-03-01T09:30:00Z";
    value["updatedAt"] = "2024-03-01T09:30:00Z";
    value["favorite"] = false;
    return value;
}

} // namespace autofill_vaults
