#pragma once
// The vault record that a committed change writes.

#include "app/src/credentials/credentials.h"
#include "app/src/platform/clock.h"
#include "app/src/record/record.h"
#include "vesmar-core/src/messages/message.h"

namespace vesmar_app::credentials {

// The new envelope; a `meta` that keeps synchronisation paused until the user deliberately connects a
// folder for the new generation; the reserve copies carried over to the new key with the retired
// envelope protected at their end.
vesmar_core::Result<Record> replacement_record(const Pending& pending, const Record& stored,
                                               const Clock& clock);

} // namespace vesmar_app::credentials
