/*
 * Makes, prints, reads and applies the recovery key, a random secret that can open a vault in
 * place of its password. `wrap_recovery` derives a wrapping key from the secret and the vault's
 * salt, seals the vault key under it and returns the secret as grouped text with check symbols.
 * `unlock_recovery` goes the other way: it decodes the typed text, compares the check symbols,
 * derives the same wrapping key and opens the vault key. Label and salt enter both the derivation
 * and the data bound to the wrap, so both paths must use the same pair.
 */
#include "vesmar-core/src/credentials/recovery.h"

#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/key_wrap.h"
#include "vesmar-core/src/formats/labels.h"
#include "vesmar-core/src/items/text_rules.h"

#include <array>

namespace vesmar_core {
namespace {

constexpr std::size_t kSecretSymbols = 32; // 160 bits in 5-bit groups
constexpr std::size_t kCheckSymbols = 4;
constexpr std::size_t kGroupSize = 4;

int symbol_value(char c) {
    const auto at = kRecoveryAlphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The code point that starts at `text[at]` and the number of bytes it takes. A byte that starts no
// well-formed sequence (overlong forms and surrogates included) stands for itself, as one character
// outside ASCII, so that it can never turn into a symbol or into white space.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text, std::size_t at) {
    // The byte's own value would not do: a stray 0x85 or 0xA0 would read as a line or no-break space.
    static constexpr std::pair<char32_t, std::size_t> kStrayByte{U'\uFFFD', 1};
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    const std::size_t length = lead >= 0xF5 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (length == 0 || at + length > text.size()) {
        return kStrayByte;
    }
    // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for lengths 2, 3 and 4. The bytes
    // 0xC2 0xA0 give 0x02, then 0x80 | 0x20 = 0xA0, a no-break space.
    char32_t code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return kStrayByte;
        }
        code = (code << 6) | (next & 0x3Fu);
    }
    // Without the lower bound, the overlong pair 0xC0 0xAD would decode to 0x2D and be dropped as
    // a dash.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return kStrayByte;
    }
    return {code, length};
}

// The 36 characters of a key as typed: white space and dashes dropped, letters upper-cased, and every
// character outside ASCII turned into "?" so that it can never pass for a symbol. Stops early once the
// text is too long to be a key.
SecureString clean_key_text(std::string_view text) {
    SecureString cleaned;
    // One place more than a key needs: the loop stops only after a 37th character, which is how
    // `parse_recovery_key` sees that the text is too long.
    cleaned.reserve(kSecretSymbols + kCheckSymbols + 1);
    for (std::size_t at = 0; at < text.size() && cleaned.size() <= kSecretSymbols + kCheckSymbols;) {
        const auto [code, length] = next_code_point(text, at);
        at += length;
        if (is_white_space(code) || code == U'-') {
            continue;
        }
        if (code >= U'a' && code <= U'z') {
            cleaned.push_back(static_cast<char>(code - U'a' + U'A'));
        } else if (code >= 0x80) {
            cleaned.push_back('?');
        } else {
            cleaned.push_back(static_cast<char>(code));
        }
    }
    return cleaned;
}

Result<SecretBytes> wrong_key() {
    return fail(messages::kWrongRecoveryKey);
}

} // namespace

// Writes the bits from the top, five per symbol, and fills up the last symbol with zero bits: 20
// bytes give 32 symbols with nothing left over, 3 bytes give four symbols and a fifth from the
// last 4 bits. Bits that shift out of `bits` are already written, as `count` never exceeds 12.
SecureString base32(std::span<const std::uint8_t> bytes) {
    SecureString out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t bits = 0;
    int count = 0;
    for (const auto byte : bytes) {
        bits = (bits << 8) | byte;
        count += 8;
        while (count >= 5) {
            count -= 5;
            out.push_back(kRecoveryAlphabet[(bits >> count) & 0x1F]);
        }
    }
    if (count > 0) {
        out.push_back(kRecoveryAlphabet[(bits << (5 - count)) & 0x1F]);
    }
    wipe(&bits, sizeof bits);
    return out;
}

// Hashes a label and the secret and keeps 20 bits of the digest: three bytes encode to five
// symbols, and the resize cuts off the padded fifth.
SecureString check_symbols(std::span<const std::uint8_t> secret) {
    auto digest = crypto::sha256({crypto::as_bytes(labels::kRecoveryCheck), secret});
    auto symbols = base32(std::span<const std::uint8_t>(digest).first(3));
    wipe(digest.data(), digest.size());
    symbols.resize(kCheckSymbols);
    return symbols;
}

// A 20-byte secret gives 32 + 4 symbols, printed as nine groups of four with eight dashes, 44
// characters in all.
SecretText format_recovery_key(std::span<const std::uint8_t> secret) {
    auto symbols = base32(secret);
    symbols += check_symbols(secret);
    SecureString text;
    text.reserve(symbols.size() + symbols.size() / kGroupSize);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        if (i != 0 && i % kGroupSize == 0) {
            text.push_back('-');
        }
        text.push_back(symbols[i]);
    }
    return SecretText::take(text);
}

Result<SecretBytes> parse_recovery_key(std::string_view text) {
    const auto cleaned = clean_key_text(text);
    if (cleaned.size() != kSecretSymbols + kCheckSymbols) {
        return wrong_key();
    }
    SecretBytes secret(kRecoverySecretSize);
    std::uint32_t bits = 0;
    int count = 0;
    std::size_t written = 0;
    bool symbols_ok = true;
    for (std::size_t i = 0; i < kSecretSymbols; ++i) {
        const int value = symbol_value(cleaned[i]);
        if (value < 0) {
            symbols_ok = false;
            break;
        }
        bits = (bits << 5) | static_cast<std::uint32_t>(value);
        count += 5;
        if (count >= 8) {
            count -= 8;
            secret.data()[written++] = static_cast<std::uint8_t>(bits >> count);
        }
    }
    // A bad symbol leaves the loop by `break` rather than by a return so that this wipe runs for
    // it too.
    wipe(&bits, sizeof bits);
    if (!symbols_ok) {
        return wrong_key();
    }
    // Recomputed from the decoded secret, so a typing mistake can be caught before anything is
    // decrypted. The given symbols are compared as text and need no decoding.
    const auto expected = check_symbols(secret.span());
    const std::string_view given = std::string_view(cleaned).substr(kSecretSymbols);
    if (!crypto::equal_constant_time(crypto::as_bytes(std::string_view(expected)), crypto::as_bytes(given))) {
        return wrong_key();
    }
    return secret;
}

namespace credentials {

SecretBytes recovery_key_for_domain(std::span<const std::uint8_t> secret, std::string_view salt_text,
                                    std::string_view label) {
    // PBKDF2 with one iteration and one block is exactly this HMAC: a 160-bit random secret needs no
    // stretching.
    static constexpr std::array<std::uint8_t, 1> kSeparator{0x00};
    static constexpr std::array<std::uint8_t, 4> kFirstBlock{0x00, 0x00, 0x00, 0x01};
    return crypto::hmac_sha256(
        secret, {crypto::as_bytes(label), kSeparator, crypto::as_bytes(salt_text), kFirstBlock});
}

} // namespace credentials

// Each call draws a new secret. The label used here is the one `unlock_recovery` picks for
// `kHardenedVersion` alone, so the wrap belongs in an envelope of that version that carries this
// session's salt.
Result<std::pair<RecoveryWrap, SecretText>> Session::wrap_recovery() const {
    const auto secret = crypto::random_secret(kRecoverySecretSize);
    const auto wrapping_key =
        credentials::recovery_key_for_domain(secret.span(), kdf_.salt, labels::kRecoveryWrapV6);
    auto sealed = seal_key(wrapping_key.span(), key(), wrap_aad(labels::kRecoveryWrapV6, kdf_.salt));
    if (!sealed) {
        return std::unexpected(sealed.error());
    }
    return std::pair{RecoveryWrap{std::move(sealed->first), std::move(sealed->second)},
                     format_recovery_key(secret.span())};
}

Result<std::pair<Session, Json>> Session::unlock_recovery(const Envelope& envelope, SecretText recovery_key) {
    if (auto ok = envelope.validate(); !ok) {
        return std::unexpected(ok.error());
    }
    if (!envelope.recovery || envelope.version < kWrapVersion) {
        return fail(messages::kNoRecoveryKey);
    }
    auto secret = parse_recovery_key(recovery_key.view());
    // Cleared before the error check so that the typed key goes on both outcomes.
    recovery_key.clear();
    if (!secret) {
        return std::unexpected(secret.error());
    }
    const auto label =
        envelope.version == kHardenedVersion ? labels::kRecoveryWrapV6 : labels::kRecoveryWrapV1;
    const auto wrapping_key = credentials::recovery_key_for_domain(secret->span(), envelope.kdf.salt, label);
    secret->clear();
    auto vault_key = open_key(wrapping_key.span(), envelope.recovery->iv, envelope.recovery->data,
                              wrap_aad(label, envelope.kdf.salt));
    // A well-formed key of another vault passes the check symbols and fails only here; it gets the
    // same message as a mistyped one.
    if (!vault_key) {
        return fail(messages::kWrongRecoveryKey);
    }
    return unlock_device_key(envelope, std::move(*vault_key));
}

// Adds a recovery key to a vault that has none and keeps the vault key, so the existing password
// wrap is carried over unchanged; `rotate`, by contrast, starts a new generation.
Result<std::pair<Envelope, SecretText>> Session::setup_recovery(const Json& entries,
                                                                const Envelope& envelope) const {
    if (envelope.version != kHardenedVersion || envelope.recovery) {
        return fail(messages::kReplaceRecoveryWithNewKey);
    }
    // Shows that this session fits the envelope whose password wrap is reused below. The opened
    // entries are dropped; the `entries` argument is what gets sealed.
    if (auto opened = open(envelope); !opened) {
        return std::unexpected(opened.error());
    }
    auto recovery = wrap_recovery();
    if (!recovery) {
        return std::unexpected(recovery.error());
    }
    auto sealed = seal(entries, kHardenedVersion, recovery->first, envelope.password_wrap);
    if (!sealed) {
        return std::unexpected(sealed.error());
    }
    return std::pair{std::move(*sealed), std::move(recovery->second)};
}

} // namespace vesmar_core
