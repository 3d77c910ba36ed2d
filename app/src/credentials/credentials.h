#pragma once
// Credential changes as the rest of the host sees them: the commands that prepare, commit and cancel
// the pending change that lives inside the session table (sessions/pending_change.h).

#include "app/src/drafts/parts.h"
#include "app/src/platform/clock.h"
#include "app/src/record/hold.h"
#include "app/src/sessions/pending_change.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <optional>
#include <string>
#include <string_view>

namespace vesmar_app {
class Runtime;
class Sessions;
} // namespace vesmar_app

namespace vesmar_app::credentials {

// Drops the pending change when its ticket equals `ticket`; succeeds in every other case too.
vesmar_core::Status cancel_credentials(Sessions& sessions, std::string_view ticket);

// The housekeeping tick's part: a change older than its lifetime goes, keys and all. It never waits
// behind a prepare or commit that holds the mutex; the next tick looks again.
void drop_expired(Changes& changes, Clock::Monotonic now);

// The parts of the host that a credential change touches: the session table (the open session, the
// pending change and the lock epoch), the pool its key derivations run on, the storage lock it holds
// while it reads and rewrites the record, where the record lies, and the draft leases, so that the open
// draft moves to the next vault key with it.
struct Parts {
    Sessions& sessions;
    Runtime& runtime;
    const Clock& clock;
    StorageLock& storage_lock;
    drafts::DraftLeases& leases;
    RecordHome home;

    drafts::Parts draft_parts() const { return {.sessions = sessions, .leases = leases, .home = home}; }
};

struct PrepareRequest {
    std::string mode;
    std::optional<std::string> session_id;
    std::string expected_data;
    vesmar_core::SecretText passphrase;
    vesmar_core::SecretText new_passphrase;
    vesmar_core::SecretText recovery_key;
};

vesmar_core::Result<vesmar_core::Json> prepare_credentials(const Parts& parts, PrepareRequest request);
vesmar_core::Result<vesmar_core::Json> commit_credentials(const Parts& parts, std::string ticket,
                                                          vesmar_core::SecretText confirmation);

} // namespace vesmar_app::credentials
