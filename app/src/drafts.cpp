#include "app/src/drafts.h"

#include "app/src/app.h"
#include "app/src/messages.h"
#include "app/src/sessions.h"
#include "app/src/uuid.h"

// No draft file is written yet. Every command still checks what it is given, and none reports a
// draft as kept: the page then warns that the draft was not kept.

namespace vesmar_app::drafts {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Status;

namespace {

Status session_alive(App& app, const std::string& session_id) {
    return with_session(app.sessions, session_id, [](const vesmar_core::Session&) -> Status { return {}; });
}

Status not_kept(App& app, const std::string& session_id, const std::string& id) {
    if (!is_uuid_text(id)) {
        return fail(messages::kDraftInvalid);
    }
    if (auto alive = session_alive(app, session_id); !alive) {
        return alive;
    }
    return fail(messages::kDraftUnavailable);
}

} // namespace

// With no draft ever stored, the open vault has no draft to offer.
Result<Json> read_draft(App& app, const std::string& session_id) {
    if (auto alive = session_alive(app, session_id); !alive) {
        return std::unexpected(alive.error());
    }
    return Json(nullptr);
}

Status begin_draft(App& app, const std::string& session_id, const std::string& id, const Json&) {
    return not_kept(app, session_id, id);
}

Status save_draft(App& app, const std::string& session_id, const std::string& id, std::uint64_t,
                  const Json&) {
    return not_kept(app, session_id, id);
}

Status clear_draft(App& app, const std::string& session_id, const std::string& id) {
    return not_kept(app, session_id, id);
}

// Without a lease for the id there is nothing to discard.
Status discard_draft(App&, const std::string& id) {
    if (!is_uuid_text(id)) {
        return fail(messages::kDraftInvalid);
    }
    return {};
}

Status checkpoint(App&, const Json&) {
    return fail(messages::kDraftUnavailable);
}

} // namespace vesmar_app::drafts
