/*
 * Converts the remembered sync state to and from its JSON form. Writing gives an object; reading
 * takes that object or an array of exactly three values, and both shapes go through one reader
 * that accepts or rejects the base as a whole.
 */
#include "app/src/drive/base.h"

namespace vesmar_app::drive {

using vesmar_core::Json;

namespace {

std::optional<std::string> text_of(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto& text = value.get_ref<const Json::string_t&>();
    return std::string(text.data(), text.size());
}

std::optional<Base> base_from(const Json* folder_id, const Json* heads, const Json* base_data) {
    if (folder_id == nullptr || heads == nullptr || !heads->is_array()) {
        return std::nullopt;
    }
    Base base;
    auto folder = text_of(*folder_id);
    if (!folder) {
        return std::nullopt;
    }
    base.folder_id = std::move(*folder);
    // One entry that is no string rejects the whole base, so a shortened list never passes for the
    // remembered heads. An empty array is accepted.
    for (const auto& head : *heads) {
        auto text = text_of(head);
        if (!text) {
            return std::nullopt;
        }
        base.heads.push_back(std::move(*text));
    }
    // Missing and null both mean no fingerprint; any other value that is not a string rejects the
    // base.
    if (base_data != nullptr && !base_data->is_null()) {
        auto data = text_of(*base_data);
        if (!data) {
            return std::nullopt;
        }
        base.base_data = std::move(*data);
    }
    return base;
}

} // namespace

Json Base::to_value() const {
    Json value = Json::object();
    value["baseData"] = base_data ? Json(*base_data) : Json(nullptr);
    value["folderId"] = folder_id;
    value["heads"] = Json::array();
    for (const auto& head : heads) {
        value["heads"].push_back(head);
    }
    return value;
}

Base Base::from_meta(const Json& meta) {
    if (!meta.is_object()) {
        return {};
    }
    const auto drive = meta.find("drive");
    if (drive == meta.end()) {
        return {};
    }
    std::optional<Base> base;
    if (drive->is_object()) {
        const auto member = [&](std::string_view key) -> const Json* {
            const auto it = drive->find(key);
            return it == drive->end() ? nullptr : &*it;
        };
        base = base_from(member("folderId"), member("heads"), member("baseData"));
    } else if (drive->is_array() && drive->size() == 3) {
        // The array goes by position: ["f", ["a"], null] reads as folder f, the single head a and
        // no fingerprint.
        base = base_from(&(*drive)[0], &(*drive)[1], &(*drive)[2]);
    }
    return base.value_or(Base{});
}

} // namespace vesmar_app::drive
