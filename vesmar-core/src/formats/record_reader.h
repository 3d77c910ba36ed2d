#pragma once
// The reading rules every typed record shares: object or array form, exact keys, other keys skipped,
// strict types. The errors are the reader's own descriptions ("missing field `salt`", "invalid length 3,
// expected struct Kdf with 4 elements"); callers decide what the user is shown.

#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_core::record_reader {

// How the errors name a JSON value: "null", "boolean `true`", "integer `-1`", "string \"x\"", ...
std::string describe(const Json& value);

// The values of a record's members in `keys` order, from an object (keys matched exactly and
// case-sensitively, any other key skipped) or an array (the members in order). The first `required`
// members must be there; a later one that is missing, null or past the end of the array is answered as
// a null pointer.
Described<std::vector<const Json*>> members(const Json& value, std::string_view record,
                                            std::span<const std::string_view> keys, std::size_t required);

// A JSON string, nothing else (null included).
Described<std::string> text(const Json& value);

// A JSON integer written without sign, fraction or exponent, from 0 to `max`; `type` names the range in
// errors ("u8", "u32").
Described<std::uint64_t> unsigned_up_to(const Json& value, std::uint64_t max, std::string_view type);

} // namespace vesmar_core::record_reader
