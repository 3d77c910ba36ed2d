#pragma once
// The local reserve copies kept in the vault record's `archives`: earlier envelopes that an operation
// replaced, in three shapes (a conflict copy {createdAt, envelope}, a restore copy {createdAt, envelope,
// reason} and a protected copy {archiveUnlock, createdAt, retiredEnvelope}). Elements stay generic JSON
// values: one that cannot be read stays untouched until an operation has to open it.
//
// They belong to the credential changes by name, because a protected copy is what a change of master
// password leaves behind.

#include "app/src/platform/clock.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/envelope.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace vesmar_app::credentials {

// A restore or a settlement refuses to keep more than ten copies the user has not saved to a file; a
// credential change appends without a limit.
inline constexpr std::size_t kMaxReserveCopies = 10;

// The mark of a copy the user has saved to a file (`export_file` with its index): it no longer holds
// the device back, and it is the first to go when a new copy needs its place. Only JSON true counts.
inline constexpr std::string_view kSavedKey = "saved";

bool saved_to_file(const vesmar_core::Json& element);

// Whether `archives` already holds a copy of exactly `envelope` (the same compact bytes). A protected
// copy counts only when `session` opens it; a copy it cannot read is taken for another.
bool holds_copy(const vesmar_core::Session& session, const vesmar_core::Json& archives,
                const vesmar_core::Envelope& envelope);

// Room for `adding` new copies: false, with nothing changed, when the copies not saved to a file and the
// new ones together pass the limit; otherwise the oldest saved copies are dropped until the array with
// the new ones stays within it. No copy the user has not saved is ever dropped.
bool make_room(vesmar_core::Json& archives, std::size_t adding);

// The copy's envelope, still encrypted under its own credentials. The session is needed only to unseal
// a protected copy.
vesmar_core::Result<vesmar_core::Envelope> open_archive(const vesmar_core::Session& session,
                                                        const vesmar_core::Json& element);

// For export: with the open session if it can, otherwise through the copy's own `archiveUnlock` with an
// earlier master password.
vesmar_core::Result<vesmar_core::Envelope>
archive_with_password(const vesmar_core::Session& session, const vesmar_core::Json& element,
                      const std::optional<vesmar_core::SecretText>& password);

// A protected copy of `retired` under the vault key of `new_session`, unlockable on its own with the
// master password of `new_envelope`. `created_at` is kept as given.
vesmar_core::Result<vesmar_core::Json> protect_archive(const vesmar_core::Session& new_session,
                                                       const vesmar_core::Envelope& new_envelope,
                                                       const vesmar_core::Envelope& retired,
                                                       const vesmar_core::Json& created_at);

// The array a credential change writes: each stored copy that the base session can reach is protected
// again under the new key (in its place), copies of another vault are kept as they are, and a protected
// copy of the retired envelope, made now, is appended. Any failure fails the whole change.
vesmar_core::Result<vesmar_core::Json>
carry_archives(const vesmar_core::Session& base, const vesmar_core::Session& new_session,
               const vesmar_core::Envelope& new_envelope, const vesmar_core::Json& stored,
               const vesmar_core::Envelope& retired, const Clock& clock);

} // namespace vesmar_app::credentials
