/*
 * Picks the text that one item shows under one column key. Extra fields, the favourite mark and
 * the type follow their own rules; any other key is looked up on the item first and then in its
 * "fields" object, and ends as a blank cell when neither holds a text. Only an extra field that
 * cannot be dumped makes the call fail.
 */
#include "app/src/excel/cells.h"

#include "app/src/excel/columns.h"
#include "app/src/messages/excel.h"

namespace vesmar_app::excel {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::SecureString;

namespace {

// The pointer leads into `object`, so it is good only while that value stays alive and unchanged.
const Json* text_member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? &*found : nullptr;
}

} // namespace

Result<SecureString> cell_text(const Json& item, std::string_view column_key) {
    if (const auto n = extra_position(column_key)) {
        const auto extras = item.find("extraFields");
        if (extras == item.end() || !extras->is_array()) {
            return SecureString();
        }
        const auto& list = extras->get_ref<const Json::array_t&>();
        // An item with two extra fields has nothing at "extra:2", so that cell stays blank.
        if (*n >= list.size()) {
            return SecureString();
        }
        auto text = vesmar_core::dump_compact(list[*n]);
        if (!text) {
            return fail(messages::kExtraFieldsNotExported);
        }
        return std::move(*text);
    }
    if (column_key == "favorite") {
        const auto favorite = item.find("favorite");
        return SecureString(
            favorite != item.end() && favorite->is_boolean() && favorite->get<bool>() ? "Ja" : "Nee");
    }
    if (column_key == "type") {
        const Json* type = text_member(item, "type");
        return type != nullptr ? type->get_ref<const SecureString&>() : SecureString("login");
    }
    // The item's own text wins over one of the same name in "fields"; an own member that is not a
    // text falls through to the lookup there.
    if (const Json* own = text_member(item, column_key)) {
        return own->get_ref<const SecureString&>();
    }
    if (const auto fields = item.find("fields"); fields != item.end()) {
        if (const Json* field = text_member(*fields, column_key)) {
            return field->get_ref<const SecureString&>();
        }
    }
    return SecureString();
}

} // namespace vesmar_app::excel
