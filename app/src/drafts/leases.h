#pragma once
// The draft leases: which draft file this process wrote or handed out for each draft id. A lease lets
// `discard_draft` close a draft without a session, and only a draft that this process knows of. Leases
// last as long as the process; locking the vault leaves them.

#include "app/src/drafts/last_written.h"
#include "app/src/runtime/poisonable.h"
#include "vesmar-core/src/messages/message.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vesmar_app::drafts {

struct DraftLeases {
    // Draft id -> the draft file leased to it.
    Poisonable<std::map<std::string, std::filesystem::path>> leases;
    // Beside them, what this process last wrote of a draft, so that the next key need not read it back.
    LastWritten last_written;
};

// Taken or moved to `file`. The session table is held by the caller: it comes before the leases.
vesmar_core::Status lease(DraftLeases& leases, const std::string& id, const std::filesystem::path& file);

// Removes the lease for `id` and answers the file it named, if any.
vesmar_core::Result<std::optional<std::filesystem::path>> drop_lease(DraftLeases& leases,
                                                                     const std::string& id);

} // namespace vesmar_app::drafts
