#pragma once
// What a snapshot of the item editor must satisfy before it is stored: a bounded size, and a `draft`
// that the vault core would accept as an item once the editor has finished it.

#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>

namespace vesmar_app::drafts {

// The snapshot's compact JSON text.
inline constexpr std::size_t kMaxSnapshotText = 1'500'000;

// The same snapshot, unchanged, or the first rule it breaks.
vesmar_core::Result<vesmar_core::Json> validate(const vesmar_core::Json& snapshot);

} // namespace vesmar_app::drafts
