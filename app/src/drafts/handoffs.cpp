/*
 * Two ways for a draft to reach `write_draft` from outside the editor's own commands. The
 * checkpoint parses and validates its message before it touches the session table, and
 * `with_draft_state` then holds the table while the stored state is compared and replaced. The
 * rotation copy gets two sessions directly, opens the draft with the key of one and writes it with
 * the key of the other.
 */
#include "app/src/drafts/handoffs.h"

#include "app/src/drafts/draft_file.h"
#include "app/src/drafts/images.h"
#include "app/src/drafts/parts.h"
#include "app/src/drafts/validate.h"
#include "app/src/drafts/with_draft.h"
#include "app/src/drafts/write.h"
#include "app/src/messages/messages.h"
#include "app/src/record/record.h"
#include "vesmar-core/src/items/text_rules.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesmar_app::drafts {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Status;

namespace {

struct Pending {
    std::string session_id;
    std::string id;
    std::uint64_t revision = 0;
    Json snapshot;
};

// A missing member and one that is not a string both give nothing, so `read_pending` refuses them
// alike; an empty string counts as present.
std::optional<std::string> text_member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    const auto& text = found->get_ref<const Json::string_t&>();
    return std::string(text.data(), text.size());
}

Result<Pending> read_pending(const Json& pending) {
    if (!pending.is_object()) {
        return fail(messages::kDraftInvalid);
    }
    auto session_id = text_member(pending, "sessionId");
    auto id = text_member(pending, "id");
    const auto revision = pending.find("revision");
    const auto number = revision == pending.end() ? std::nullopt : vesmar_core::plain_unsigned(*revision);
    // The session id need only be a string here: it goes as it stands to `with_session`.
    if (!session_id || !id || !vesmar_core::is_uuid_text(*id) || !number) {
        return fail(messages::kDraftInvalid);
    }
    // A missing snapshot is read as null rather than refused here; `validate` then judges it like
    // one sent as null.
    const auto snapshot = pending.find("snapshot");
    return Pending{std::move(*session_id), std::move(*id), *number,
                   snapshot == pending.end() ? Json(nullptr) : *snapshot};
}

// The checkpoint writes only over nothing, over a closed draft of another editor, or over an older
// revision of its own open draft.
bool checkpoint_replaces(const std::optional<DraftState>& draft, const Pending& pending) {
    if (!draft) {
        return true;
    }
    if (draft->id != pending.id) {
        return draft->closed;
    }
    // With revision 5 stored and open, a pending 5 is left alone and a pending 6 is written. A
    // closed draft of the same id is not opened again, however high the revision.
    return !draft->closed && draft->revision < pending.revision;
}

} // namespace

Status checkpoint(const Parts& parts, const Json& pending_draft) {
    auto pending = read_pending(pending_draft);
    if (!pending) {
        return std::unexpected(pending.error());
    }
    auto valid = validate(pending->snapshot);
    if (!valid) {
        return std::unexpected(valid.error());
    }
    return with_draft_state(parts, pending->session_id,
                            [&](const sealed::Key& key, const std::filesystem::path& record_path,
                                std::optional<DraftState>& draft) -> Status {
                                // Having nothing to replace is a success, so a late or repeated
                                // checkpoint reports no error.
                                if (!checkpoint_replaces(draft, *pending)) {
                                    return {};
                                }
                                // The lease is what still allows this draft to be closed by its id
                                // once the session has ended.
                                return write_draft(parts.home.files, parts.leases, record_path, key,
                                                   pending->id, pending->revision, *valid, Lease::Take);
                            });
}

Status copy_for_rotation(const Parts& parts, const vesmar_core::Session& base,
                         const vesmar_core::Session& next) {
    auto record_path = private_record_path(parts.home);
    if (!record_path) {
        return std::unexpected(record_path.error());
    }
    const auto old_key = draft_key(base);
    const auto new_key = draft_key(next);
    auto file = read_at(parts.home.files, *record_path, old_key);
    if (!file) {
        return std::unexpected(file.error());
    }
    if (!*file || (*file)->closed) {
        return {};
    }
    auto stored = open_content(old_key, **file, messages::kDraftDamagedVaultUnchanged);
    if (!stored) {
        return std::unexpected(stored.error());
    }
    // The stored form cannot be copied as it is: the picture file it names is sealed under the old
    // key. The picture is therefore put back first, and `write_draft` splits it off again under
    // the new key.
    auto snapshot = expanded_snapshot_at(parts.home.files, *record_path, old_key, *stored);
    if (!snapshot) {
        return std::unexpected(snapshot.error());
    }
    // Under the new key the picture gets its new name; no lease moves, one still names the old file.
    return write_draft(parts.home.files, parts.leases, *record_path, new_key, (*file)->id, (*file)->revision,
                       *snapshot, Lease::Keep);
}

} // namespace vesmar_app::drafts
