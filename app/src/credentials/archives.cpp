/*
 * Keeps retired envelopes openable after the vault key changes. protect_archive seals one under
 * the new session's key and adds an envelope that a password can unlock; open_archive reads a copy
 * back through a session, and archive_with_password falls back to the password. carry_archives
 * seals a stored list again for the next session and appends the envelope now being retired.
 * make_room drops copies already saved to a file, and holds_copy tells whether one is present. An
 * element holds either a sealed `retiredEnvelope` or a plain `envelope`, and open_archive reads
 * both forms.
 */
#include "app/src/credentials/archives.h"

#include "app/src/messages/messages.h"
#include "app/src/runtime/timestamps.h"
#include "app/src/sessions/sealed.h"
#include "vesmar-core/src/formats/labels.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string>

namespace vesmar_app::credentials {
namespace {

using vesmar_core::Envelope;
using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Session;

// The largest compact envelope a protected copy may hold: as large as a whole record may be.
constexpr std::size_t kMaxRetiredBytes = 64'000'000;

std::span<const std::uint8_t> label_bytes() {
    const std::string_view label = vesmar_core::labels::kRetiredEnvelope;
    return {reinterpret_cast<const std::uint8_t*>(label.data()), label.size()};
}

// The member, or null when it is absent or the element is no object.
const Json& member_or_null(const Json& element, std::string_view key) {
    static const Json kNull = nullptr;
    if (!element.is_object()) {
        return kNull;
    }
    const auto it = element.find(key);
    return it == element.end() ? kNull : *it;
}

bool has_member(const Json& element, std::string_view key) {
    return element.is_object() && element.contains(key);
}

Result<Envelope> read_envelope(const Json& value) {
    auto envelope = Envelope::from_value(value);
    if (!envelope) {
        return fail(messages::kInvalidReserveCopy);
    }
    return std::move(*envelope);
}

// Takes a Result so that calls can be nested: an earlier failure passes straight through, and
// validate() runs only on an envelope that was read.
Result<Envelope> checked(Result<Envelope> envelope) {
    if (!envelope) {
        return envelope;
    }
    if (auto valid = envelope->validate(); !valid) {
        return std::unexpected(valid.error());
    }
    return envelope;
}

Result<Envelope> open_protected(const Session& session, const Json& element) {
    // at() does not tolerate a missing key, so open_archive tests has_member before coming here.
    auto sealed = sealed::Sealed::from_value(element.at("retiredEnvelope"));
    if (!sealed) {
        return fail(messages::kInvalidReserveCopy);
    }
    const auto key = sealed::Key::for_session(session, vesmar_core::labels::kRetiredEnvelope);
    auto plaintext = key.open(label_bytes(), *sealed, kMaxRetiredBytes);
    if (!plaintext) {
        return std::unexpected(plaintext.error());
    }
    auto envelope = Envelope::from_text(
        std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
    if (!envelope) {
        return fail(messages::kInvalidReserveCopy);
    }
    return checked(std::move(*envelope));
}

} // namespace

// Only the JSON value true counts. With 1, "true" or no mark at all the copy is unsaved, and
// make_room will not drop it.
bool saved_to_file(const Json& element) {
    const Json& mark = member_or_null(element, kSavedKey);
    return mark.is_boolean() && mark.get<bool>();
}

bool holds_copy(const Session& session, const Json& archives, const Envelope& envelope) {
    if (!archives.is_array()) {
        return false;
    }
    std::optional<std::string> wanted;
    for (const Json& element : archives) {
        // A copy this session cannot open is passed over, not reported, so false can also mean
        // that a match was unreadable.
        auto held = open_archive(session, element);
        // The ciphertext differs between almost any two copies: the whole compact form is written out
        // only for the rare pair that shares it.
        if (!held || held->data != envelope.data) {
            continue;
        }
        if (!wanted) {
            wanted = envelope.compact();
        }
        if (held->compact() == *wanted) {
            return true;
        }
    }
    return false;
}

// Unsaved copies are counted first, so a refusal leaves the list untouched. Were the limit 3, then
// saved, unsaved, saved with one to add gives 1 + 1, which fits; the first saved copy is erased,
// and 2 + 1 ends the loop.
bool make_room(Json& archives, std::size_t adding) {
    if (!archives.is_array()) {
        return false;
    }
    const auto unsaved = static_cast<std::size_t>(
        std::ranges::count_if(archives, [](const Json& e) { return !saved_to_file(e); }));
    if (unsaved + adding > kMaxReserveCopies) {
        return false;
    }
    for (auto it = archives.begin(); it != archives.end() && archives.size() + adding > kMaxReserveCopies;) {
        it = saved_to_file(*it) ? archives.erase(it) : std::next(it);
    }
    return true;
}

Result<Envelope> open_archive(const Session& session, const Json& element) {
    if (has_member(element, "retiredEnvelope")) {
        return open_protected(session, element);
    }
    return checked(read_envelope(member_or_null(element, "envelope")));
}

// The session is tried first, so a copy it can open needs no password. Otherwise the password
// unlocks the `archiveUnlock` envelope, and the session that comes out of it opens the copy. An
// unreadable or absent `archiveUnlock` is reported before a missing password, since a password
// would have nothing to unlock.
Result<Envelope> archive_with_password(const Session& session, const Json& element,
                                       const std::optional<vesmar_core::SecretText>& password) {
    if (auto opened = open_archive(session, element)) {
        return opened;
    }
    auto unlock = read_envelope(member_or_null(element, "archiveUnlock"));
    if (!unlock) {
        return unlock;
    }
    if (!password) {
        return fail(messages::kReserveCopyNeedsPassword);
    }
    auto unlocked = Session::unlock(*unlock, password->clone());
    if (!unlocked) {
        return std::unexpected(unlocked.error());
    }
    // protect_archive encrypts an empty list there, so other contents mean the envelope is not one
    // of its making.
    if (unlocked->second != Json::array()) {
        return fail(messages::kInvalidReserveCopy);
    }
    return open_archive(unlocked->first, element);
}

Result<Json> protect_archive(const Session& new_session, const Envelope& new_envelope,
                             const Envelope& retired, const Json& created_at) {
    std::string compact = retired.compact();
    const auto key = sealed::Key::for_session(new_session, vesmar_core::labels::kRetiredEnvelope);
    auto sealed = key.seal(label_bytes(),
                           std::span(reinterpret_cast<const std::uint8_t*>(compact.data()), compact.size()));
    // Wiped before the result is tested, so the plaintext in this string is overwritten on the
    // failure path too.
    vesmar_core::wipe(compact);
    if (!sealed) {
        return std::unexpected(sealed.error());
    }
    auto unlock = new_session.encrypt_like(Json::array(), &new_envelope);
    if (!unlock) {
        return std::unexpected(unlock.error());
    }
    Json copy = Json::object();
    copy["archiveUnlock"] = unlock->to_value();
    copy["createdAt"] = created_at;
    copy["retiredEnvelope"] = sealed->to_value();
    return copy;
}

// One copy of this vault that cannot be opened fails the whole call, and `stored` stays as it was.
// On success the result has one element more than the stored array, with the retired envelope
// last. The limit on copies is not applied here but in make_room.
Result<Json> carry_archives(const Session& base, const Session& new_session, const Envelope& new_envelope,
                            const Json& stored, const Envelope& retired, const Clock& clock) {
    Json carried = Json::array();
    const Json none = Json::array();
    // Both branches are const Json lvalues, so the stored list is walked without being copied, and
    // anything but an array counts as empty.
    for (const Json& element : stored.is_array() ? stored : none) {
        if (has_member(element, "archiveUnlock")) {
            auto unlock = checked(read_envelope(element.at("archiveUnlock")));
            if (!unlock) {
                return std::unexpected(unlock.error());
            }
            // A copy of another vault (one replaced in between) stays reachable only through its own
            // earlier master password.
            const auto& ours = base.kdf();
            const auto& its = unlock->kdf;
            // One difference in KDF name, hash, iterations or salt is enough to carry the element
            // over unchanged, still sealed as it was.
            if (its.iterations != ours.iterations || its.name != ours.name || its.hash != ours.hash ||
                its.salt != ours.salt) {
                carried.push_back(element);
                continue;
            }
        }
        auto opened = open_archive(base, element);
        if (!opened) {
            return std::unexpected(opened.error());
        }
        auto copy = protect_archive(new_session, new_envelope, *opened, member_or_null(element, "createdAt"));
        if (!copy) {
            return copy;
        }
        // Saved once, saved for good: sealing it again under the new key does not make it unsaved.
        if (saved_to_file(element)) {
            (*copy)[kSavedKey] = true;
        }
        carried.push_back(std::move(*copy));
    }
    auto now = timestamps::now(clock);
    if (!now) {
        return std::unexpected(now.error());
    }
    auto last = protect_archive(new_session, new_envelope, retired, Json(*now));
    if (!last) {
        return last;
    }
    carried.push_back(std::move(*last));
    return carried;
}

} // namespace vesmar_app::credentials
