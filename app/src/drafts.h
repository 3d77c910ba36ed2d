#pragma once
// Editor drafts as the host sees them: the draft leases and the draft commands, and the checkpoint that
// locking runs before it drops the session.

#include "app/src/poisonable.h"
#include "vesmar-core/src/json.h"
#include "vesmar-core/src/message.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace vesmar_app {
class App;
} // namespace vesmar_app

namespace vesmar_app::drafts {

struct DraftLeases {
    // Draft id -> the draft file leased to it.
    Poisonable<std::map<std::string, std::filesystem::path>> leases;
};

vesmar_core::Result<vesmar_core::Json> read_draft(App& app, const std::string& session_id);
vesmar_core::Status begin_draft(App& app, const std::string& session_id, const std::string& id,
                                const vesmar_core::Json& snapshot);
vesmar_core::Status save_draft(App& app, const std::string& session_id, const std::string& id,
                               std::uint64_t revision, const vesmar_core::Json& snapshot);
vesmar_core::Status clear_draft(App& app, const std::string& session_id, const std::string& id);
vesmar_core::Status discard_draft(App& app, const std::string& id);

// Stores the page's pending draft under the session it names, while that session is still open.
vesmar_core::Status checkpoint(App& app, const vesmar_core::Json& pending_draft);

} // namespace vesmar_app::drafts
