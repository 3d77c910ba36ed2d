#pragma once
// Draft work that other subsystems hand over: the checkpoint that locking stores just before the
// session ends, and the copy that carries an open draft to the next vault key during a credential
// change.

#include "app/src/drafts/parts.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

namespace vesmar_app::drafts {

// Stores the page's pending draft {sessionId, id, revision, snapshot} under the session it names, while
// that session is still open. Never a later revision's or another open draft's replacement.
vesmar_core::Status checkpoint(const Parts& parts, const vesmar_core::Json& pending_draft);

// Re-seals the open draft of `base`'s vault key under `next`'s, picture included; a closed draft or none
// is not carried over and the old files stay. The caller holds the session table.
vesmar_core::Status copy_for_rotation(const Parts& parts, const vesmar_core::Session& base,
                                      const vesmar_core::Session& next);

} // namespace vesmar_app::drafts
