#pragma once
// The draft commands of the page's editor. All run on the main thread and do their file work while the
// session table is held, which serialises every draft read and write.

#include "app/src/drafts/parts.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <string>

namespace vesmar_app::drafts {

// Starts the vault's one draft at revision 0 unless the draft file already holds this id.
vesmar_core::Status begin_draft(const Parts& parts, const std::string& session_id, const std::string& id,
                                const vesmar_core::Json& snapshot);
// Rewrites the open draft of this id when `revision` is above the stored one; ignores everything else.
vesmar_core::Status save_draft(const Parts& parts, const std::string& session_id, const std::string& id,
                               std::uint64_t revision, const vesmar_core::Json& snapshot);
// Null, or {id, revision, snapshot} of the open draft, leased to this process.
vesmar_core::Result<vesmar_core::Json> read_draft(const Parts& parts, const std::string& session_id);
// Closes the draft of this id with null as its content.
vesmar_core::Status clear_draft(const Parts& parts, const std::string& session_id, const std::string& id);
// Closes the draft leased to this id, without a session, and blanks its content.
vesmar_core::Status discard_draft(const Parts& parts, const std::string& id);

} // namespace vesmar_app::drafts
