#pragma once
// The small header records of the vault envelope and their JSON forms. Every value that stands for bytes
// is kept as the base64 text it was read or made in, so writing reproduces it exactly and comparisons
// are byte-for-byte text comparisons.
//
// Reading rules, shared by all four records: a JSON object holding each of the record's keys once (in any
// order; other keys are skipped and dropped), or an array of exactly the record's fields in order. Texts
// must be JSON strings; `iterations` a plain JSON integer from 0 to 4,294,967,295. Readers take generic
// values; a record read from text is first parsed with `parse_json(text, DuplicateKeys::Refuse)`, which
// refuses a repeated key. Readers check types only: fixed values, base64 and lengths are checked by
// `Envelope::validate`.

#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vesmar_core {

// The one value of each that `Envelope::validate` accepts.
inline constexpr std::string_view kKdfName = "PBKDF2";
inline constexpr std::string_view kKdfHash = "SHA-256";
inline constexpr std::string_view kCipherName = "AES-GCM";

struct Kdf {
    std::string name;
    std::string hash;
    std::uint32_t iterations = 0;
    std::string salt;
    bool operator==(const Kdf&) const = default;
};

struct Cipher {
    std::string name;
    std::string iv;
    bool operator==(const Cipher&) const = default;
};

struct PasswordWrap {
    std::string salt;
    std::string iv;
    std::string data;
    bool operator==(const PasswordWrap&) const = default;
};

struct RecoveryWrap {
    std::string iv;
    std::string data;
    bool operator==(const RecoveryWrap&) const = default;
};

// Readers. The error is the reader's description ("missing field `salt`", "invalid length 3, expected
// struct Kdf with 4 elements", ...), not a user-facing message.
Described<Kdf> read_kdf(const Json& value);
Described<Cipher> read_cipher(const Json& value);
Described<PasswordWrap> read_password_wrap(const Json& value);
Described<RecoveryWrap> read_recovery_wrap(const Json& value);

// Compact form appended to `out`, keys in field order, no white space.
void write_compact(std::string& out, const Kdf& kdf);
void write_compact(std::string& out, const Cipher& cipher);
void write_compact(std::string& out, const PasswordWrap& wrap);
void write_compact(std::string& out, const RecoveryWrap& wrap);

// Two-space indented form appended to `out`; `level` is the indentation level of the record's own line.
void write_pretty(std::string& out, const Kdf& kdf, int level);
void write_pretty(std::string& out, const Cipher& cipher, int level);
void write_pretty(std::string& out, const PasswordWrap& wrap, int level);
void write_pretty(std::string& out, const RecoveryWrap& wrap, int level);

// Generic values (their keys come out sorted when written).
Json to_value(const Kdf& kdf);
Json to_value(const Cipher& cipher);
Json to_value(const PasswordWrap& wrap);
Json to_value(const RecoveryWrap& wrap);

} // namespace vesmar_core
