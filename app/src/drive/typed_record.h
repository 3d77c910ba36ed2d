#pragma once
// The reading rules of the folder's typed records (node, node body, presence, presence body): an object
// whose keys may come in any order, each known and given once, or an array of exactly its values in
// written order. The errors are the reader's descriptions, never shown to the user.

#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesmar_app::drive::typed_record {

// The members in `keys` order; a key that is absent from an object is a null pointer.
vesmar_core::Described<std::vector<const vesmar_core::Json*>>
members(const vesmar_core::Json& value, std::string_view record,
        std::initializer_list<std::string_view> keys);

vesmar_core::Described<std::string> text(const vesmar_core::Json* value, std::string_view name);
// A plain JSON integer from 0 to `max`.
vesmar_core::Described<std::uint64_t> unsigned_up_to(const vesmar_core::Json* value, std::string_view name,
                                                     std::uint64_t max);

// The folder's signed records (a node, a presence report): {"body": ..., "tag": text}. The body is read
// by `read_body`, which answers it or its description.
template <class ReadBody>
auto read_signed(std::string_view bytes, std::string_view record, ReadBody read_body)
    -> vesmar_core::Described<std::pair<
        typename std::invoke_result_t<ReadBody, const vesmar_core::Json&>::value_type, std::string>> {
    auto value = vesmar_core::parse_json(bytes, vesmar_core::DuplicateKeys::Refuse);
    if (!value) {
        return std::unexpected(value.error());
    }
    auto found = members(*value, record, {"body", "tag"});
    if (!found) {
        return std::unexpected(found.error());
    }
    if ((*found)[0] == nullptr) {
        return vesmar_core::refuse("missing field `body`");
    }
    auto body = read_body(*(*found)[0]);
    if (!body) {
        return std::unexpected(body.error());
    }
    auto tag = text((*found)[1], "tag");
    if (!tag) {
        return std::unexpected(tag.error());
    }
    return std::pair(std::move(*body), std::move(*tag));
}

// {"body":<body_json>,"tag":"<tag>"} without white space.
std::string signed_compact(std::string_view body_json, std::string_view tag);

} // namespace vesmar_app::drive::typed_record
