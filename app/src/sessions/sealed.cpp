/*
 * Seals small byte strings into JSON records with AES-GCM and opens them again. A session's key
 * and a purpose give a subkey; seal packs a nonce and the ciphertext as base64 into a Sealed,
 * which compact or to_value writes out. On the way back from_text or from_value checks only the
 * shape, and open then checks version, sizes and tag before it gives out plaintext. The associated
 * data is authenticated but not stored in the record, so open needs the same bytes that seal was
 * given.
 */
#include "app/src/sessions/sealed.h"

#include "app/src/messages/messages.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/labels.h"
#include "vesmar-core/src/formats/lower_hex.h"

#include <array>
#include <optional>
#include <vector>

namespace vesmar_app::sealed {

using vesmar_core::Described;
using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::refuse;
using vesmar_core::Result;
namespace crypto = vesmar_core::crypto;

namespace {

constexpr std::array<std::string_view, 3> kMembers = {"version", "iv", "data"};

// Takes any value that fits a byte, so a record of version 7 still parses; it is open that refuses
// everything but 1.
Described<std::uint8_t> read_version(const Json& value) {
    const auto number = vesmar_core::plain_unsigned(value);
    if (!number || *number > 255) {
        return refuse("invalid value for `version`: expected an integer from 0 to 255");
    }
    return static_cast<std::uint8_t>(*number);
}

Described<std::string> read_text(const Json& value, std::string_view key) {
    if (!value.is_string()) {
        return refuse("invalid type for `" + std::string(key) + "`: expected a string");
    }
    const auto& text = value.get_ref<const Json::string_t&>();
    return std::string(text.data(), text.size());
}

// Members are checked in the order version, iv, data, and the first bad one decides the error
// text. Whether the strings are valid base64 is left to open.
Described<Sealed> from_parts(const Json& version, const Json& iv, const Json& data) {
    auto v = read_version(version);
    if (!v) {
        return std::unexpected(v.error());
    }
    auto i = read_text(iv, "iv");
    if (!i) {
        return std::unexpected(i.error());
    }
    auto d = read_text(data, "data");
    if (!d) {
        return std::unexpected(d.error());
    }
    return Sealed{*v, std::move(*i), std::move(*d)};
}

// The base64 text of a sealed record may be far longer than the core's decoder looks at (a retired
// envelope of a large vault), so it is decoded in canonical pieces of whole quadruples; only the last
// piece may carry padding.
std::optional<std::vector<std::uint8_t>> decode_long(std::string_view text) {
    // One full piece gives 12,000,000 bytes. Being a multiple of four, it never cuts a quadruple,
    // so the pieces decode independently and their bytes join up.
    constexpr std::size_t kPiece = 16'000'000; // a multiple of four, below the decoder's limit
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    // A text of exactly one piece skips the loop and is decoded below, where padding is allowed.
    while (text.size() > kPiece) {
        const std::string_view piece = text.substr(0, kPiece);
        // Taken alone, a piece ending in padding could be valid base64, so padding in the middle
        // of the whole text has to be caught here.
        if (piece.back() == '=') {
            return std::nullopt;
        }
        auto bytes = vesmar_core::decode(piece);
        if (!bytes) {
            return std::nullopt;
        }
        out.insert(out.end(), bytes->begin(), bytes->end());
        text.remove_prefix(kPiece);
    }
    auto bytes = vesmar_core::decode(text);
    if (!bytes) {
        return std::nullopt;
    }
    out.insert(out.end(), bytes->begin(), bytes->end());
    return out;
}

} // namespace

Described<Sealed> Sealed::from_value(const Json& value) {
    if (value.is_array()) {
        if (value.size() != kMembers.size()) {
            return refuse("invalid length " + std::to_string(value.size()) + ", expected 3 elements");
        }
        return from_parts(value[0], value[1], value[2]);
    }
    if (!value.is_object()) {
        return refuse("invalid type: expected a sealed record");
    }
    // Unknown members are looked for before missing ones: {"version":1,"x":2} is reported for `x`,
    // not for the absent `iv`.
    for (const auto& [key, member] : value.items()) {
        if (std::find(kMembers.begin(), kMembers.end(), std::string_view(key.data(), key.size())) ==
            kMembers.end()) {
            return refuse("unknown field `" + std::string(key.data(), key.size()) + "`");
        }
    }
    for (const auto key : kMembers) {
        if (!value.contains(key)) {
            return refuse("missing field `" + std::string(key) + "`");
        }
    }
    return from_parts(value.at("version"), value.at("iv"), value.at("data"));
}

Described<Sealed> Sealed::from_text(std::string_view text) {
    return vesmar_core::read_json_text(text, from_value);
}

// Put together by hand so that the members stay in the order version, iv, data, which a generic
// Json object need not keep. Both strings still go through the JSON writer, because a parsed
// record may hold characters that need escaping.
std::string Sealed::compact() const {
    vesmar_core::SecureString iv_text;
    vesmar_core::append_json_string(iv_text, iv);
    vesmar_core::SecureString data_text;
    vesmar_core::append_json_string(data_text, data);
    std::string out = "{\"version\":" + std::to_string(version) + ",\"iv\":";
    out.append(iv_text.data(), iv_text.size());
    out += ",\"data\":";
    out.append(data_text.data(), data_text.size());
    out += '}';
    return out;
}

Json Sealed::to_value() const {
    Json value = Json::object();
    value["version"] = version;
    value["iv"] = iv;
    value["data"] = data;
    return value;
}

Key Key::for_session(const vesmar_core::Session& session, std::string_view purpose) {
    return Key(crypto::hmac_sha256(session.key(), {crypto::as_bytes(purpose)}));
}

std::string Key::name(std::span<const std::uint8_t> input) const {
    // Marks where the label ends and the input begins, so that the two do not run together in the
    // hashed bytes.
    static constexpr std::uint8_t kSeparator[1] = {0};
    const auto digest =
        crypto::hmac_sha256(bytes_.span(), {crypto::as_bytes(vesmar_core::labels::kSealedFileName),
                                            crypto::Bytes(kSeparator), input});
    std::string out;
    vesmar_core::lower_hex(out, digest.span());
    return out;
}

Result<Sealed> Key::seal(std::span<const std::uint8_t> associated_data,
                         std::span<const std::uint8_t> plaintext) const {
    // A fresh nonce for each call: AES-GCM loses its protection when a nonce is used twice under
    // one key. Sealing the same plaintext again therefore gives a different record.
    const auto nonce = crypto::random_nonce();
    auto sealed = crypto::aes_gcm_seal(bytes_.span(), nonce, associated_data, plaintext);
    if (!sealed) {
        return fail(messages::kEncryptFailed);
    }
    return Sealed{1, vesmar_core::encode_base64(nonce), vesmar_core::encode_base64(*sealed)};
}

Result<vesmar_core::SecretBytes> Key::open(std::span<const std::uint8_t> associated_data,
                                           const Sealed& sealed, std::size_t bound) const {
    // Refuses text longer than twice `bound` before any decoding, without computing 2 * bound,
    // which could overflow. With a bound of 100, 200 characters pass, while 201 halve to 100 with
    // a remainder and are refused.
    if (sealed.version != 1 || sealed.data.size() / 2 > bound ||
        (sealed.data.size() / 2 == bound && sealed.data.size() % 2 != 0)) {
        return fail(messages::kInvalidSealedFile);
    }
    auto nonce = vesmar_core::decode(sealed.iv);
    if (!nonce) {
        return fail(messages::kInvalidSealedFile);
    }
    auto data = decode_long(sealed.data);
    // The exact size test, now on decoded bytes: the tag travels with the ciphertext, so it is
    // added to the bound.
    if (!data || nonce->size() != crypto::kNonceSize || data->size() > bound + crypto::kTagSize) {
        return fail(messages::kInvalidSealedFile);
    }
    if (bytes_.size() != crypto::kKeySize) {
        return fail(messages::kOpenSealedFailed);
    }
    // The ciphertext is copied into secret memory and decrypted there, so the plaintext does not
    // pass through an ordinary buffer.
    vesmar_core::SecretBytes plaintext{std::span<const std::uint8_t>(*data)};
    // The length test comes first, since a shorter input has no whole tag and would make the
    // subtraction below wrap around. A wrong key, other associated data and altered bytes all end
    // in the same message.
    if (plaintext.size() < crypto::kTagSize ||
        !crypto::aes_gcm_open_in_place(bytes_.span(), *nonce, associated_data, plaintext.span())) {
        return fail(messages::kSealedFileForeign);
    }
    // Cuts off the tag; a record of exactly one tag opens to an empty plaintext.
    plaintext.truncate(plaintext.size() - crypto::kTagSize);
    return plaintext;
}

} // namespace vesmar_app::sealed
