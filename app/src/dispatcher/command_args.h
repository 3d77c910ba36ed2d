#pragma once
// Decoding of a command's arguments, by the bridge's rules: each argument is looked up by its exact
// key; a required one that is missing, a value of the wrong JSON type or a record that its reader
// refuses is the bridge's argument error naming the command and the key; an optional argument that is
// missing or null is absent; keys a command does not name are ignored.
//
// A command reads each of its arguments once, so the readers take what they can from the parsed
// arguments rather than copy it: an item list or a record of megabytes is moved out of the call's tree,
// which is let go with the call.

#include "app/src/record/record.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/envelope.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/formats/records.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesmar_app {

class Args {
public:
    // `args` is the call's parsed argument object; the readers take their values from it.
    Args(std::string_view command, vesmar_core::Json& args) : command_(command), args_(args) {}

    vesmar_core::Result<std::string> string(std::string_view key) const;
    vesmar_core::Result<std::optional<std::string>> optional_string(std::string_view key) const;
    // The same text where it stands in the arguments, for a large one that is only compared: valid while
    // the arguments are, which is the command's run.
    vesmar_core::Result<std::optional<std::string_view>> optional_text(std::string_view key) const;
    // A text that is a secret (a password, a value for the clipboard).
    vesmar_core::Result<vesmar_core::SecretText> secret(std::string_view key) const;
    vesmar_core::Result<std::optional<vesmar_core::SecretText>> optional_secret(std::string_view key) const;
    vesmar_core::Result<bool> boolean(std::string_view key) const;
    vesmar_core::Result<std::optional<bool>> optional_boolean(std::string_view key) const;
    // A JSON integer from 0 to 2^64 - 1, written without sign, fraction or exponent.
    vesmar_core::Result<std::uint64_t> u64(std::string_view key) const;
    // The platform's largest unsigned machine word, which is 64 bits here.
    vesmar_core::Result<std::optional<std::uint64_t>> optional_unsigned(std::string_view key) const;
    // Any JSON value, taken out of the arguments unchanged; null is a value.
    vesmar_core::Result<vesmar_core::Json> any(std::string_view key) const;
    vesmar_core::Result<std::optional<vesmar_core::Json>> optional_any(std::string_view key) const;
    vesmar_core::Result<vesmar_core::Envelope> envelope(std::string_view key) const;
    vesmar_core::Result<std::optional<vesmar_core::Envelope>> optional_envelope(std::string_view key) const;
    // The same with the envelope's `data` left where it stands in the arguments, valid while they are.
    vesmar_core::Result<std::optional<vesmar_core::EnvelopeInPlace>>
    optional_envelope_in_place(std::string_view key) const;
    vesmar_core::Result<vesmar_core::Kdf> kdf(std::string_view key) const;
    vesmar_core::Result<Record> record(std::string_view key) const;

private:
    vesmar_core::Json* find(std::string_view key) const;
    // The present, non-null value, or nothing.
    vesmar_core::Json* find_present(std::string_view key) const;
    vesmar_core::Message missing(std::string_view key) const;
    // The bridge's argument error carries the reader's description on to the page, for its developer.
    vesmar_core::Message invalid(std::string_view key, const vesmar_core::Description& detail) const;

    template <class T, class Read> vesmar_core::Result<T> required(std::string_view key, Read read) const;
    template <class T, class Read>
    vesmar_core::Result<std::optional<T>> optional(std::string_view key, Read read) const;

    std::string_view command_;
    vesmar_core::Json& args_;
};

} // namespace vesmar_app
