/*
 * Reads the folder's typed JSON records and writes out the signed ones. A reader first calls
 * members, which lays an object or an array out as one pointer per key, and then hands each
 * pointer to text or unsigned_up_to. Those pointers lead into the parsed value, so it must outlive
 * them.
 */
#include "app/src/drive/typed_record.h"

#include <algorithm>

namespace vesmar_app::drive::typed_record {

using vesmar_core::Described;
using vesmar_core::Json;
using vesmar_core::refuse;

Described<std::vector<const Json*>> members(const Json& value, std::string_view record,
                                            std::initializer_list<std::string_view> keys) {
    std::vector<const Json*> found(keys.size(), nullptr);
    if (value.is_array()) {
        if (value.size() != keys.size()) {
            return refuse(std::string(record) + ": an array of the wrong length");
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            found[i] = &value[i];
        }
        return found;
    }
    if (!value.is_object()) {
        return refuse(std::string(record) + ": not an object");
    }
    // A key that is never met leaves its slot null instead of failing here; text and
    // unsigned_up_to refuse null just as they refuse a value of the wrong type.
    for (const auto& [key, member] : value.items()) {
        const auto it = std::find(keys.begin(), keys.end(), std::string_view(key.data(), key.size()));
        if (it == keys.end()) {
            return refuse(std::string(record) + ": an unknown key");
        }
        found[static_cast<std::size_t>(it - keys.begin())] = &member;
    }
    return found;
}

Described<std::string> text(const Json* value, std::string_view name) {
    if (value == nullptr || !value->is_string()) {
        return refuse(std::string(name).append(" must be a text"));
    }
    const auto& text = value->get_ref<const Json::string_t&>();
    return std::string(text.data(), text.size());
}

Described<std::uint64_t> unsigned_up_to(const Json* value, std::string_view name, std::uint64_t max) {
    const auto number = value == nullptr ? std::nullopt : vesmar_core::plain_unsigned(*value);
    if (!number || *number > max) {
        return refuse(std::string(name).append(" must be an integer in range"));
    }
    return *number;
}

std::string signed_compact(std::string_view body_json, std::string_view tag) {
    std::string out = "{\"body\":";
    // The fixed characters come to 18 with the tag's quotes, so 20 is enough unless the tag needs
    // escaping.
    out.reserve(body_json.size() + tag.size() + 20);
    // The body goes in unparsed, so it must already be valid JSON.
    out += body_json;
    out += ",\"tag\":";
    vesmar_core::append_json_string(out, tag);
    out += '}';
    return out;
}

} // namespace vesmar_app::drive::typed_record
