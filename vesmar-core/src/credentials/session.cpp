#include "vesmar-core/src/credentials/session.h"

#include "vesmar-core/src/credentials/credentials.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/kdf.h"
#include "vesmar-core/src/crypto/key_wrap.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/labels.h"
#include "vesmar-core/src/formats/utf16.h"
#include "vesmar-core/src/items/entries.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vesmar_core {
namespace {

// A key that came out of a version-6 envelope opens and seals version 6 only: an older version leaves the
// wraps out of the associated data, so a copy marked down to version 5 could carry altered wraps unseen.
std::uint8_t min_version_for(const Envelope& envelope) {
    return envelope.version == kHardenedVersion ? kHardenedVersion : 1;
}

// What `opens` compares: the SHA-256 of a list's text, kept in wiping memory like the text itself.
SecretBytes list_digest(std::span<const std::uint8_t> text) {
    auto digest = crypto::sha256({text});
    SecretBytes kept(digest);
    wipe(digest.data(), digest.size());
    return kept;
}

bool password_length_ok(const SecretText& password) {
    const auto units = utf16_units(password.view());
    return units >= 1 && units <= kMaxPasswordUnits;
}

bool has_item_in_bin(const Json& entries) {
    for (const auto& item : entries) {
        if (item.is_object() && item.contains("deletedAt")) {
            return true;
        }
    }
    return false;
}

// The session with the item list it opens, or the first failure; a session whose list does not open is
// dropped here, and its key wiped with it.
Result<std::pair<Session, Json>> opened_with(Result<Session> session, const Envelope& envelope) {
    if (!session) {
        return std::unexpected(session.error());
    }
    auto entries = session->open(envelope);
    if (!entries) {
        return std::unexpected(entries.error());
    }
    return std::pair{std::move(*session), std::move(*entries)};
}

} // namespace

Session::Session(Kdf kdf, SecretBytes key, std::uint8_t min_version)
    : kdf_(std::move(kdf)), key_(std::move(key)), min_version_(min_version) {}

Session Session::random_generation() {
    auto key = crypto::random_secret(crypto::kKeySize);
    auto kdf = fresh_kdf();
    return Session(std::move(kdf), std::move(key), kHardenedVersion);
}

Result<Session> Session::derive(SecretText password, Kdf kdf) {
    if (!password_length_ok(password)) {
        return fail(messages::kEnterPassword);
    }
    const auto salt = decode(kdf.salt, kSaltSize);
    if (!salt) {
        return std::unexpected(salt.error());
    }
    auto key = derive_key(password.bytes(), *salt);
    return Session(std::move(kdf), std::move(key), 1);
}

Result<PasswordWrap> Session::wrap_password(const SecretText& password) const {
    std::array<std::uint8_t, kSaltSize> salt{};
    crypto::random_bytes(salt);
    const auto wrapping_key = derive_key(password.bytes(), salt);
    auto sealed = seal_key(wrapping_key.span(), key(), wrap_aad(labels::kPasswordWrapV6, kdf_.salt));
    if (!sealed) {
        return std::unexpected(sealed.error());
    }
    return PasswordWrap{encode_base64(salt), std::move(sealed->first), std::move(sealed->second)};
}

Result<Session> Session::from_password_wrap(const Envelope& envelope, const PasswordWrap& wrap,
                                            const SecretText& password) {
    if (!password_length_ok(password)) {
        return std::unexpected(err());
    }
    const auto salt = decode(wrap.salt, kSaltSize);
    if (!salt) {
        return std::unexpected(salt.error());
    }
    const auto wrapping_key = derive_key(password.bytes(), *salt);
    const auto label =
        envelope.version == kHardenedVersion ? labels::kPasswordWrapV6 : labels::kPasswordWrapV1;
    auto vault_key = open_key(wrapping_key.span(), wrap.iv, wrap.data, wrap_aad(label, envelope.kdf.salt));
    if (!vault_key) {
        return std::unexpected(vault_key.error());
    }
    return Session(envelope.kdf, std::move(*vault_key), min_version_for(envelope));
}

Result<std::pair<Session, Envelope>> Session::create_hardened(SecretText password) {
    if (auto ok = credentials::check_new_password(password); !ok) {
        return std::unexpected(ok.error());
    }
    auto session = random_generation();
    auto wrap = session.wrap_password(password);
    if (!wrap) {
        return std::unexpected(wrap.error());
    }
    auto envelope = session.seal(Json::array(), kHardenedVersion, std::nullopt, *wrap);
    if (!envelope) {
        return std::unexpected(envelope.error());
    }
    return std::pair{std::move(session), std::move(*envelope)};
}

Result<std::pair<Session, Envelope>> Session::create(SecretText password) {
    if (utf16_units(password.view()) < 12) {
        return fail(messages::kPasswordTooShort);
    }
    auto session = derive(std::move(password), fresh_kdf());
    if (!session) {
        return std::unexpected(session.error());
    }
    auto envelope = session->seal(Json::array(), kWrapVersion, std::nullopt, std::nullopt);
    if (!envelope) {
        return std::unexpected(envelope.error());
    }
    return std::pair{std::move(*session), std::move(*envelope)};
}

Result<std::pair<Session, Json>> Session::unlock(const Envelope& envelope, SecretText password) {
    if (!envelope.validate()) {
        return std::unexpected(err());
    }
    if (envelope.version == kHardenedVersion) {
        // No derivation fall-back here: the password reaches a version-6 key only through its wrap.
        if (!envelope.password_wrap) {
            return std::unexpected(err());
        }
        return opened_with(from_password_wrap(envelope, *envelope.password_wrap, password), envelope);
    }
    if (envelope.password_wrap) {
        // A version-5 wrap that does not lead to the list (another edition may have left it stale) is
        // no reason to refuse the password: the key may still derive from it directly.
        if (auto opened =
                opened_with(from_password_wrap(envelope, *envelope.password_wrap, password), envelope)) {
            return opened;
        }
    }
    return opened_with(derive(std::move(password), envelope.kdf), envelope);
}

Result<std::pair<Session, Json>> Session::unlock_device_key(const Envelope& envelope, SecretBytes key) {
    if (auto ok = envelope.validate(); !ok) {
        return std::unexpected(ok.error());
    }
    return opened_with(from_vault_key(envelope, std::move(key)), envelope);
}

Result<Session> Session::from_vault_key(const Envelope& envelope, SecretBytes key) {
    if (key.size() != crypto::kKeySize) {
        return std::unexpected(err());
    }
    return Session(envelope.kdf, std::move(key), min_version_for(envelope));
}

Result<Envelope> Session::seal(const Json& entries, std::uint8_t version,
                               const std::optional<RecoveryWrap>& recovery,
                               const std::optional<PasswordWrap>& password_wrap, SecretBytes* checked) const {
    if (version < min_version_ || (version == kHardenedVersion && !password_wrap)) {
        return std::unexpected(err());
    }
    // An envelope that no reader would accept is a failure, not a result: versions above 6 do not exist
    // and wraps stand only in versions 5 and 6.
    if (version > kHardenedVersion || (version < kWrapVersion && (recovery || password_wrap))) {
        return std::unexpected(err());
    }
    // The page sends its list in normal form, so it is mostly written as given: a normalised copy would be
    // as large as the text.
    auto normal = normal_form(entries);
    if (!normal) {
        return std::unexpected(normal.error());
    }
    const Json& list = *normal ? **normal : entries;
    if (version == kLegacyVersion && has_item_in_bin(list)) {
        return fail(messages::kConvertBeforeBin);
    }
    // The compact text lives in a wiping string: it is the whole vault in the clear. It is encrypted
    // where it stands, with room kept for the tag.
    auto plaintext = dump_compact(list, crypto::kTagSize);
    normal->reset();
    if (!plaintext) {
        return std::unexpected(err());
    }
    if (plaintext->size() > kMaxPlaintextBytes) {
        return fail(messages::kVaultTooLarge);
    }
    // Taken before the text is encrypted where it stands; handed over only once the seal succeeded.
    auto digest = checked != nullptr ? list_digest(crypto::as_bytes(*plaintext)) : SecretBytes();
    const auto nonce = crypto::random_nonce();
    Envelope envelope{
        .format = std::string(kEnvelopeFormat),
        .version = version,
        .kdf = kdf_,
        .cipher = Cipher{.name = std::string(kCipherName), .iv = encode_base64(nonce)},
        .data = {},
        .recovery = recovery,
        .password_wrap = password_wrap,
    };
    const auto aad = envelope.aad();
    if (!aad) {
        return std::unexpected(err());
    }
    plaintext->append(crypto::kTagSize, '\0');
    const std::span sealed(reinterpret_cast<std::uint8_t*>(plaintext->data()), plaintext->size());
    if (!crypto::aes_gcm_seal_in_place(key(), nonce, crypto::as_bytes(*aad), sealed)) {
        return std::unexpected(err());
    }
    envelope.data = encode_base64(sealed);
    if (checked != nullptr) {
        *checked = std::move(digest);
    }
    return envelope;
}

Result<SecretBytes> Session::authenticated_bytes(const Envelope& envelope) const {
    // `data` is checked by its decoding below, which refuses it on the terms of the envelope check.
    if (auto ok = envelope.validate_all_but_data(); !ok) {
        return std::unexpected(ok.error());
    }
    // The header must name this session's generation before anything is decrypted.
    if (envelope.kdf != kdf_ || envelope.version < min_version_) {
        return std::unexpected(err());
    }
    const auto nonce = decode(envelope.cipher.iv, crypto::kNonceSize);
    if (!nonce) {
        return std::unexpected(err());
    }
    // Decoded straight into the wiping buffer and decrypted in place there, so that the plaintext exists
    // once, in wiped memory, and a large vault is not copied from one buffer to another. The bound is the
    // one every base64 member has: the longest text the decoder looks at.
    auto decoded = decode_base64_secure(envelope.data, kMaxBase64Text / 4 * 3);
    if (!decoded || decoded->size() < crypto::kTagSize) {
        return std::unexpected(err());
    }
    SecretBytes plaintext = std::move(*decoded);
    const auto aad = envelope.aad();
    if (!aad) {
        return std::unexpected(err());
    }
    if (!crypto::aes_gcm_open_in_place(key(), *nonce, crypto::as_bytes(*aad), plaintext.span())) {
        return fail(messages::kOpenFailed);
    }
    plaintext.truncate(plaintext.size() - crypto::kTagSize);
    return plaintext;
}

Result<Json> Session::read_list(SecretBytes plaintext) {
    const std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
    auto value = parse_json(text, DuplicateKeys::KeepLast);
    plaintext.clear();
    if (!value) {
        return std::unexpected(err());
    }
    return validate_entries(std::move(*value));
}

Result<Json> Session::open(const Envelope& envelope) const {
    auto plaintext = authenticated_bytes(envelope);
    if (!plaintext) {
        return std::unexpected(plaintext.error());
    }
    return read_list(std::move(*plaintext));
}

Result<bool> Session::decrypts_to(const Envelope& envelope, std::span<const std::uint8_t> digest) const {
    // The checks of `authenticated_bytes`, on the same terms and with the same answers.
    if (auto ok = envelope.validate_all_but_data(); !ok) {
        return std::unexpected(ok.error());
    }
    if (envelope.kdf != kdf_ || envelope.version < min_version_) {
        return std::unexpected(err());
    }
    const auto nonce = decode(envelope.cipher.iv, crypto::kNonceSize);
    const auto length = canonical_base64_length(envelope.data);
    if (!nonce || !length || *length < crypto::kTagSize) {
        return std::unexpected(err());
    }
    const auto aad = envelope.aad();
    if (!aad) {
        return std::unexpected(err());
    }
    crypto::GcmOpening opening(key(), *nonce, crypto::as_bytes(*aad));
    crypto::Sha256 text_digest;
    const std::size_t body = *length - crypto::kTagSize;
    std::array<std::uint8_t, crypto::kTagSize> tag{};
    // Small enough to stay in the cache, large enough that the calls per piece cost nothing.
    constexpr std::size_t kPieceSymbols = 4 * 16384;
    auto piece = SecretBytes::for_overwrite(kPieceSymbols / 4 * 3);
    const std::string_view text = envelope.data;
    std::size_t decoded = 0;
    for (std::size_t at = 0; at < text.size(); at += kPieceSymbols) {
        const auto symbols = text.substr(at, kPieceSymbols);
        const std::size_t bytes = std::min(symbols.size() / 4 * 3, *length - decoded);
        decode_canonical_piece(symbols, piece.data());
        const std::size_t ciphertext = decoded < body ? std::min(bytes, body - decoded) : 0;
        const auto plain = piece.span().first(ciphertext);
        if (!opening.update(plain)) {
            return std::unexpected(err());
        }
        text_digest.update(plain);
        if (bytes > ciphertext) {
            // The tag: the last bytes, which may straddle two pieces.
            std::copy(piece.data() + ciphertext, piece.data() + bytes,
                      tag.begin() + (decoded + ciphertext - body));
        }
        decoded += bytes;
    }
    if (!opening.finish(tag)) {
        return fail(messages::kOpenFailed);
    }
    auto found = text_digest.finish();
    const bool same = std::ranges::equal(found, digest);
    wipe(found.data(), found.size());
    return same;
}

Status Session::opens(const Envelope& envelope, SecretBytes& checked) const {
    if (!checked.empty()) {
        // The common case of a save: the list was checked before, and only the digest of the text is
        // compared, which needs no buffer of the whole plaintext.
        auto same = decrypts_to(envelope, checked.span());
        if (!same) {
            return std::unexpected(same.error());
        }
        if (*same) {
            return {};
        }
    }
    auto plaintext = authenticated_bytes(envelope);
    if (!plaintext) {
        return std::unexpected(plaintext.error());
    }
    auto digest = list_digest(plaintext->span());
    if (std::ranges::equal(digest.span(), checked.span())) {
        return {};
    }
    if (auto list = read_list(std::move(*plaintext)); !list) {
        return std::unexpected(list.error());
    }
    checked = std::move(digest);
    return {};
}

Result<Envelope> Session::encrypt_like(const Json& entries, const Envelope* previous,
                                       SecretBytes* checked) const {
    if (previous != nullptr && previous->version == kHardenedVersion) {
        // The wraps are carried over only when this session really opens the envelope they came with.
        SecretBytes none;
        if (auto opened = opens(*previous, checked != nullptr ? *checked : none); !opened) {
            return std::unexpected(opened.error());
        }
        return seal(entries, kHardenedVersion, previous->recovery, previous->password_wrap, checked);
    }
    if (min_version_ == kHardenedVersion) {
        return std::unexpected(err());
    }
    if (previous == nullptr) {
        return seal(entries, kLegacyVersion, std::nullopt, std::nullopt, checked);
    }
    // Copying wraps from an envelope that fails the check would seal an envelope no reader accepts.
    if (!previous->validate() || previous->kdf != kdf_) {
        return std::unexpected(err());
    }
    if (previous->version == kWrapVersion) {
        return seal(entries, kWrapVersion, previous->recovery, previous->password_wrap, checked);
    }
    return seal(entries, kLegacyVersion, std::nullopt, std::nullopt, checked);
}

Result<Envelope> Session::encrypt(const Json& entries) const {
    return encrypt_like(entries, nullptr);
}

} // namespace vesmar_core
