#pragma once
// The item list: the plaintext of a vault. `validate_entries` is the one gate every list passes before it
// is sealed, after it is opened, and in drafts, import and export.

#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesmar_core {

inline constexpr std::size_t kMaxEntries = 2000;
inline constexpr std::size_t kMaxExtraFields = 20;

// An item's picture: one JPEG, carried as base64 text inside the item.
inline constexpr std::string_view kPictureMime = "image/jpeg";
inline constexpr std::size_t kMaxPictureText = 800'000;
inline constexpr std::size_t kMaxPictureBytes = 600'000;
inline constexpr std::uint64_t kMaxPictureSide = 2560;

// The item-type table: the thirteen item types and the members of `fields` each may carry, with their
// limits in UTF-16 units, as one JSON text (type_limits.json) that the spreadsheet code reads too.
extern const std::string_view type_limits;

// The list's normal form (known members only, objects in byte order), or nothing when the list already
// stands in it, or the invalid-vault message. Nothing is copied for a list already in normal form.
Result<std::optional<Json>> normal_form(const Json& entries);

// A normalised copy or the invalid-vault message; a list taken over is kept as it stands when it is
// already in normal form.
Result<Json> validate_entries(const Json& entries);
Result<Json> validate_entries(Json&& entries);

} // namespace vesmar_core
