/*
 * Turns a generic JSON value into the parts of a typed record, or into an error that names what
 * was found. `members` settles the shape and answers pointers into the value; `text` and
 * `unsigned_up_to` then convert one member each. Type and range errors word the found value
 * through `describe`. The pointers own nothing, so the value must outlive them.
 */
#include "vesmar-core/src/formats/record_reader.h"

namespace vesmar_core::record_reader {
namespace {

constexpr std::size_t kShownStringBytes = 32;

std::unexpected<Description> invalid_type(const Json& value, std::string_view expected) {
    return refuse("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

} // namespace

std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: {
        const auto text = dump_compact(value);
        return "floating point `" + (text ? std::string(text->data(), text->size()) : std::string("?")) + "`";
    }
    case Json::value_t::string: {
        // Only the start: the value may be megabytes long. The cut falls before a character, never
        // inside one, so that the description stays UTF-8 and the reply that carries it valid JSON.
        const auto& text = value.get_ref<const Json::string_t&>();
        // The limit counts bytes before escaping. In a longer text with a two-byte character at
        // bytes 31 and 32, text[32] is a continuation byte (10xxxxxx), so the cut steps back to 31
        // and the character is left out whole. A text of 32 bytes or fewer is shown in full,
        // without the dots.
        std::size_t cut = std::min<std::size_t>(text.size(), kShownStringBytes);
        while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        const std::string_view shown(text.data(), cut);
        SecureString quoted;
        append_json_string(quoted, shown);
        return "string " + std::string(quoted.data(), quoted.size()) +
               (text.size() > shown.size() ? "..." : "");
    }
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "bytes";
    case Json::value_t::discarded:
        break;
    }
    return "value";
}

Described<std::vector<const Json*>> members(const Json& value, std::string_view record,
                                            std::span<const std::string_view> keys, std::size_t required) {
    std::vector<const Json*> found(keys.size(), nullptr);
    if (value.is_array()) {
        if (value.size() < required || value.size() > keys.size()) {
            std::string expected = "struct " + std::string(record) + " with " + std::to_string(required);
            // With 2 required of 3 keys the text reads "with 2 to 3 elements"; with all required
            // it gives the one number.
            if (required != keys.size()) {
                expected += " to " + std::to_string(keys.size());
            }
            return refuse("invalid length " + std::to_string(value.size()) + ", expected " + expected +
                          " elements");
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            found[i] = &value[i];
        }
    } else if (value.is_object()) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Keys are looked up in list order, so when several are missing the error names the
            // first of the list.
            const auto it = value.find(Json::string_t(keys[i]));
            if (it != value.end()) {
                found[i] = &*it;
            } else if (i < required) {
                return refuse("missing field `" + std::string(keys[i]) + "`");
            }
        }
    } else {
        return invalid_type(value, "struct " + std::string(record));
    }
    // A null in an optional place counts as absent. One in a required place is kept, so that
    // converting it reports a wrong type instead of a missing field.
    for (std::size_t i = required; i < found.size(); ++i) {
        if (found[i] != nullptr && found[i]->is_null()) {
            found[i] = nullptr;
        }
    }
    return found;
}

Described<std::string> text(const Json& value) {
    if (!value.is_string()) {
        return invalid_type(value, "a string");
    }
    const auto& text = value.get_ref<const Json::string_t&>();
    return std::string(text.data(), text.size());
}

Described<std::uint64_t> unsigned_up_to(const Json& value, std::uint64_t max, std::string_view type) {
    const auto number = plain_unsigned(value);
    if (!number) {
        return invalid_type(value, type);
    }
    // For a `max` of 4294967295, -1 has already been refused above as an invalid type, while
    // 4294967296 is a plain integer and is refused here as an invalid value.
    if (*number > max) {
        return refuse("invalid value: " + describe(value) + ", expected " + std::string(type));
    }
    return *number;
}

} // namespace vesmar_core::record_reader
