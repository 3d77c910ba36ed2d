#pragma once
// The vault envelope: everything needed to unlock and decrypt the item list except the secret itself.
// Its compact form is the canonical byte form (the vault record, node files, digests), so it is written
// by hand here, member by member, rather than through a generic tree.

#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/formats/records.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesmar_core {

inline constexpr std::string_view kEnvelopeFormat = "orvel-vault";

struct EnvelopeInPlace;

struct Envelope {
    std::string format;
    std::uint8_t version = 0;
    Kdf kdf;
    Cipher cipher;
    std::string data;
    std::optional<RecoveryWrap> recovery;
    std::optional<PasswordWrap> password_wrap;

    bool operator==(const Envelope&) const = default;

    // From JSON text: a key repeated in any object is refused; a byte-order mark or trailing text too.
    static Described<Envelope> from_text(std::string_view text);
    // From a generic value (object or array form); such a value already kept the last repeated key.
    static Described<Envelope> from_value(const Json& value);
    // As an optional member of a larger record: null means no envelope.
    static Described<std::optional<Envelope>> optional_from_value(const Json& value);
    // Read as `from_value` reads it, accepting and refusing the same values, but with `data` left where
    // it stands in `value` (see `EnvelopeInPlace`).
    static Described<EnvelopeInPlace> in_place(const Json& value);

    std::string compact() const;
    // The same bytes appended to `out`, without a text of the whole envelope in between.
    void append_compact(SecureString& out) const;
    // The same bytes around the characters of `data`, for a writer that writes those (megabytes) from
    // where they stand: `before` gets everything up to and with the quotation mark that opens `data`,
    // `after` everything from the one that closes it. False, with nothing appended, when `data` would
    // need an escape (base64 never does).
    bool append_compact_around_data(SecureString& before, SecureString& after) const;
    std::string pretty() const;
    Json to_value() const;
    // The bytes `dump_compact(to_value())` writes (members in byte order), appended to `out` without the
    // tree, in which `data` would be one more copy of megabytes. False, with nothing appended, when a
    // text is not valid UTF-8, where `dump_compact` fails.
    bool append_value_compact(SecureString& out) const;

    // The structural check every envelope passes before it is used; the invalid-vault message on failure.
    Status validate() const;
    // The same check less the scan of `data`, for a caller that decodes `data` next and refuses it on the
    // same terms (canonical base64 of at least 16 bytes): opening a large vault then reads it once.
    Status validate_all_but_data() const;
    // Associated data binding the header (and, in version 6, both wraps) to `data`.
    Result<std::string> aad() const;
};

// An envelope whose `data` (megabytes) stays in the value it was read from, for a caller that may only
// compare it: `header` holds every other member and an empty `data`; `data` is valid while that value is.
struct EnvelopeInPlace {
    Envelope header;
    std::string_view data;

    // Whether `other` is this envelope, `data` included.
    bool same_as(const Envelope& other) const;
    // The envelope with `data` copied in.
    Envelope whole() const;
};

namespace credentials {
// The version-6 associated data: the common header followed by `passwordWrap` and `recovery`, each as
// its object or null.
Result<std::string> aad(const Envelope& envelope);
} // namespace credentials

} // namespace vesmar_core
