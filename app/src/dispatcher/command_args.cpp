/*
 * Turns the members of a call's JSON object into typed values. Each public reader hands a key and
 * a small decoding function to `required` or `optional`, which look up the value, run the function
 * and wrap its description in the bridge's error. Some functions move the value out of the tree
 * and others return a view into it, so a key is read once and the tree has to outlive the views.
 */
#include "app/src/dispatcher/command_args.h"

namespace vesmar_app {

using vesmar_core::Described;
using vesmar_core::Json;
using vesmar_core::refuse;
using vesmar_core::Result;

namespace {

Described<std::string> read_string(const Json& value) {
    if (!value.is_string()) {
        return refuse("expected a string");
    }
    const auto& text = value.get_ref<const Json::string_t&>();
    // Built from pointer and length, so a text with a zero character inside is not cut short.
    return std::string(text.data(), text.size());
}

Described<bool> read_boolean(const Json& value) {
    if (!value.is_boolean()) {
        return refuse("expected a boolean");
    }
    return value.get<bool>();
}

Described<std::uint64_t> read_unsigned(const Json& value) {
    const auto number = vesmar_core::plain_unsigned(value);
    if (!number) {
        return refuse("expected an unsigned 64-bit integer");
    }
    return *number;
}

Described<vesmar_core::SecretText> read_secret(const Json& value) {
    if (!value.is_string()) {
        return refuse("expected a string");
    }
    const auto& text = value.get_ref<const Json::string_t&>();
    return vesmar_core::SecretText(std::string_view(text.data(), text.size()));
}

// Copies nothing: the view points into the tree and dangles once that value is moved out or the
// tree is freed.
Described<std::string_view> read_text(const Json& value) {
    if (!value.is_string()) {
        return refuse("expected a string");
    }
    const auto& text = value.get_ref<const Json::string_t&>();
    return std::string_view(text.data(), text.size());
}

// The value is moved out: the tree it stood in goes with the call, and its buffers, moved along with
// the value, are still wiped when they are freed.
Described<Json> take_any(Json& value) {
    return std::move(value);
}

Described<Record> take_record(Json& value) {
    return Record::from_value(std::move(value));
}

} // namespace

// Gives a mutable pointer from a const method: `args_` is a reference, so the constness of Args
// does not reach the tree, and the readers can move values out. Arguments that are not an object
// have no keys at all, which makes a required one missing.
Json* Args::find(std::string_view key) const {
    if (!args_.is_object()) {
        return nullptr;
    }
    const auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

// Only the optional readers look up through this. A required reader passes null to its decoding
// function, so `string` answers "expected a string" and `any` accepts it.
Json* Args::find_present(std::string_view key) const {
    Json* value = find(key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

vesmar_core::Message Args::missing(std::string_view key) const {
    return "command `" + std::string(command_) + "`: missing argument `" + std::string(key) + "`";
}

vesmar_core::Message Args::invalid(std::string_view key, const vesmar_core::Description& detail) const {
    return "command `" + std::string(command_) + "`: invalid argument `" + std::string(key) +
           "`: " + detail.text;
}

// Keeps the two failures apart: no such key gives `missing`, a refused value gives `invalid`. For
// clear_draft with the number 7 as `id` the text is: command `clear_draft`: invalid argument `id`:
// expected a string.
template <class T, class Read> Result<T> Args::required(std::string_view key, Read read) const {
    Json* value = find(key);
    if (value == nullptr) {
        return std::unexpected(missing(key));
    }
    auto decoded = read(*value);
    if (!decoded) {
        return std::unexpected(invalid(key, decoded.error()));
    }
    return std::move(*decoded);
}

// Absent and null both succeed with an empty optional, but a present value of the wrong type is
// still an error and is not treated as absent.
template <class T, class Read>
Result<std::optional<T>> Args::optional(std::string_view key, Read read) const {
    Json* value = find_present(key);
    if (value == nullptr) {
        return std::optional<T>();
    }
    auto decoded = read(*value);
    if (!decoded) {
        return std::unexpected(invalid(key, decoded.error()));
    }
    return std::optional<T>(std::move(*decoded));
}

Result<std::string> Args::string(std::string_view key) const {
    return required<std::string>(key, read_string);
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
    return optional<std::string>(key, read_string);
}

Result<std::optional<std::string_view>> Args::optional_text(std::string_view key) const {
    return optional<std::string_view>(key, read_text);
}

Result<vesmar_core::SecretText> Args::secret(std::string_view key) const {
    return required<vesmar_core::SecretText>(key, read_secret);
}

Result<std::optional<vesmar_core::SecretText>> Args::optional_secret(std::string_view key) const {
    return optional<vesmar_core::SecretText>(key, read_secret);
}

Result<bool> Args::boolean(std::string_view key) const {
    return required<bool>(key, read_boolean);
}

Result<std::optional<bool>> Args::optional_boolean(std::string_view key) const {
    return optional<bool>(key, read_boolean);
}

Result<std::uint64_t> Args::u64(std::string_view key) const {
    return required<std::uint64_t>(key, read_unsigned);
}

Result<std::optional<std::uint64_t>> Args::optional_unsigned(std::string_view key) const {
    return optional<std::uint64_t>(key, read_unsigned);
}

Result<Json> Args::any(std::string_view key) const {
    return required<Json>(key, take_any);
}

// Cannot fail, because take_any refuses nothing. An explicit null comes back empty, just like a
// missing key, whereas `any` would return it as a value.
Result<std::optional<Json>> Args::optional_any(std::string_view key) const {
    return optional<Json>(key, take_any);
}

Result<vesmar_core::Envelope> Args::envelope(std::string_view key) const {
    return required<vesmar_core::Envelope>(key, vesmar_core::Envelope::from_value);
}

Result<std::optional<vesmar_core::Envelope>> Args::optional_envelope(std::string_view key) const {
    return optional<vesmar_core::Envelope>(key, vesmar_core::Envelope::from_value);
}

// The result refers to the argument tree, so it must be used before the command returns.
Result<std::optional<vesmar_core::EnvelopeInPlace>>
Args::optional_envelope_in_place(std::string_view key) const {
    return optional<vesmar_core::EnvelopeInPlace>(key, vesmar_core::Envelope::in_place);
}

Result<vesmar_core::Kdf> Args::kdf(std::string_view key) const {
    return required<vesmar_core::Kdf>(key, vesmar_core::read_kdf);
}

Result<Record> Args::record(std::string_view key) const {
    return required<Record>(key, take_record);
}

} // namespace vesmar_app
