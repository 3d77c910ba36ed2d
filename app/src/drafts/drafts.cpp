/*
 * Carries out the five draft commands on the single draft file of the open vault. Begin, save,
 * read and clear reach it through the session, whose key gives the file's path; discard has no
 * session and relies on the path that a lease recorded earlier. Closing a draft rewrites its file
 * with `closed` set instead of removing it, so its id stays known to commands that arrive late.
 */
#include "app/src/drafts/drafts.h"

#include "app/src/drafts/draft_file.h"
#include "app/src/drafts/images.h"
#include "app/src/drafts/leases.h"
#include "app/src/drafts/parts.h"
#include "app/src/drafts/validate.h"
#include "app/src/drafts/with_draft.h"
#include "app/src/drafts/write.h"
#include "app/src/messages/messages.h"
#include "app/src/platform/read_file.h"
#include "app/src/record/atomic_json.h"
#include "vesmar-core/src/items/text_rules.h"

#include <filesystem>
#include <optional>

namespace vesmar_app::drafts {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Status;

// Checks id and snapshot before the session is looked up, so bad input fails the same way whatever
// the session's state.
Status begin_draft(const Parts& parts, const std::string& session_id, const std::string& id,
                   const Json& snapshot) {
    if (!vesmar_core::is_uuid_text(id)) {
        return fail(messages::kDraftInvalid);
    }
    auto valid = validate(snapshot);
    if (!valid) {
        return std::unexpected(valid.error());
    }
    return with_draft_state(parts, session_id,
                            [&](const sealed::Key& key, const std::filesystem::path& record_path,
                                std::optional<DraftState>& draft) -> Status {
                                // Repeating a begin succeeds and leaves the stored draft as it is,
                                // even when it is closed or already at revision 7. A different id
                                // goes on to write its own draft at revision 0.
                                if (draft && draft->id == id) {
                                    return {};
                                }
                                return write_draft(parts.home.files, parts.leases, record_path, key, id, 0,
                                                   *valid, Lease::Take);
                            });
}

// Takes only revisions above the stored one, and gaps are allowed: with 4 stored, 3 and 4 change
// nothing and 6 is written. After a begin, which stores 0, the first save that counts is therefore
// 1 or higher. The id needs no format check, since it must equal the stored one.
Status save_draft(const Parts& parts, const std::string& session_id, const std::string& id,
                  std::uint64_t revision, const Json& snapshot) {
    auto valid = validate(snapshot);
    if (!valid) {
        return std::unexpected(valid.error());
    }
    return with_draft_state(parts, session_id,
                            [&](const sealed::Key& key, const std::filesystem::path& record_path,
                                std::optional<DraftState>& draft) -> Status {
                                if (!draft) {
                                    return fail(messages::kDraftClosed);
                                }
                                // A stale or repeated revision, a closed draft and another editor's draft are
                                // answers that arrived late: nothing to tell the page.
                                if (draft->id != id || draft->closed || revision <= draft->revision) {
                                    return {};
                                }
                                return write_draft(parts.home.files, parts.leases, record_path, key, id,
                                                   revision, *valid, Lease::Keep);
                            });
}

// Answers null both for no draft and for a closed one. The closed check has to come before
// `open_content`, because `discard_draft` leaves sealed content that was never made with the key.
Result<Json> read_draft(const Parts& parts, const std::string& session_id) {
    return with_draft(parts, session_id,
                      [&](const sealed::Key& key, const std::filesystem::path& record_path,
                          std::optional<File>& file) -> Result<Json> {
                          if (!file || file->closed) {
                              return Json(nullptr);
                          }
                          auto stored = open_content(key, *file, messages::kDraftDamaged);
                          if (!stored) {
                              return std::unexpected(stored.error());
                          }
                          auto snapshot = expanded_snapshot_at(parts.home.files, record_path, key, *stored);
                          if (!snapshot) {
                              return std::unexpected(snapshot.error());
                          }
                          // Leased last, so a draft that cannot be opened or expanded gets no
                          // lease from this call. The lease keeps the path under the id, which
                          // lets `discard_draft` find the file later without the session's key.
                          if (auto leased = lease(parts.leases, file->id, path_at(record_path, key));
                              !leased) {
                              return std::unexpected(leased.error());
                          }
                          Json answer = Json::object();
                          answer["id"] = file->id;
                          answer["revision"] = file->revision;
                          answer["snapshot"] = std::move(*snapshot);
                          return answer;
                      });
}

// Succeeds without writing when there is no draft or it belongs to another id, so a late clear
// cannot close a newer draft.
Status clear_draft(const Parts& parts, const std::string& session_id, const std::string& id) {
    return with_draft_state(parts, session_id,
                            [&](const sealed::Key& key, const std::filesystem::path& record_path,
                                std::optional<DraftState>& draft) -> Status {
                                if (!draft || draft->id != id) {
                                    return {};
                                }
                                // The text `null` replaces the snapshot, while id and revision
                                // stay. Were the file removed instead, a late save of this id
                                // would fail with `kDraftClosed`; against the closed record it is
                                // quietly ignored.
                                auto sealed = seal_content(key, "null");
                                if (!sealed) {
                                    return std::unexpected(sealed.error());
                                }
                                return atomic_json(
                                    parts.home.files, path_at(record_path, key),
                                    File{draft->id, draft->revision, true, std::move(*sealed)});
                            });
}

Status discard_draft(const Parts& parts, const std::string& id) {
    // No session is looked up, but the table is held all the same: it serialises every draft file work.
    auto table = parts.sessions.open_sessions.lock();
    if (table.poisoned()) {
        return fail(messages::kDraftUnavailable);
    }
    // Dropping the lease also hands back its path. A second discard of the same id finds no lease
    // and succeeds without touching the file.
    auto leased = drop_lease(parts.leases, id);
    if (!leased) {
        return std::unexpected(leased.error());
    }
    if (!*leased) {
        return {};
    }
    const std::filesystem::path& target = **leased;
    auto text = platform::read_file(parts.home.files, target, kMaxJsonFileBytes);
    if (!text) {
        return fail(messages::kDraftUnavailable);
    }
    auto file = File::from_text(*text);
    if (!file) {
        return fail(messages::kDraftInvalid);
    }
    // The path depends on the key and not on the id, so another draft may have taken the file
    // since the lease was given: if A was leased and B now lies there, discarding A leaves B
    // alone.
    if (file->id != id) {
        return {};
    }
    file->closed = true;
    // No session means no key to seal with, so the old content gives way to empty fields rather
    // than a sealed `null` as in `clear_draft`.
    file->sealed = sealed::Sealed{1, {}, {}};
    return atomic_json(parts.home.files, target, *file);
}

} // namespace vesmar_app::drafts
