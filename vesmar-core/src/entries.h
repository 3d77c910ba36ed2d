#pragma once
// The item list: the plaintext of a vault. `validate_entries` is the one gate every list passes before it
// is sealed, after it is opened, and in drafts, import and export.

#include "vesmar-core/src/json.h"
#include "vesmar-core/src/message.h"

#include <string_view>

namespace vesmar_core {

inline constexpr std::size_t kMaxEntries = 2000;

// The thirteen item types and the members of `fields` each may carry, with their limits in UTF-16 units.
extern const std::string_view type_limits;

// A normalised copy (known members only, objects in byte order) or the invalid-vault message.
Result<Json> validate_entries(const Json& entries);

} // namespace vesmar_core
