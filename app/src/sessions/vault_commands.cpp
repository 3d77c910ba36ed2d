#include "app/src/sessions/vault_commands.h"

#include "app/src/messages/messages.h"
#include "app/src/runtime/runtime.h"
#include "app/src/sessions/sessions.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/messages/message.h"

#include <string>

namespace vesmar_app {

using vesmar_core::Envelope;
using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Session;

Result<OpenedVault> create_vault(Sessions& sessions, Runtime& runtime, vesmar_core::SecretText passphrase) {
    const std::uint64_t epoch = sessions.lock_epoch.load();
    auto created =
        await_blocking(runtime, messages::kCreateFailed, [password = std::move(passphrase)]() mutable {
            return Session::create_hardened(std::move(password));
        });
    if (!created) {
        return std::unexpected(created.error());
    }
    auto& [session, envelope] = *created;
    return open_vault(sessions, epoch, std::move(session), std::move(envelope), Json::array());
}

namespace {

// The vault core answers a wrong password on a version-6 vault, a damaged wrap and a damaged list in
// the words of a broken envelope. A user who mistyped the password must not be told that the vault is
// damaged: once the envelope is whole, a refusal means the password or the data behind it.
std::string told_to_user(const Envelope& raw, std::string refusal) {
    if (refusal == vesmar_core::messages::kInvalidVault && raw.validate()) {
        return std::string(vesmar_core::messages::kOpenFailed);
    }
    return refusal;
}

} // namespace

Result<OpenedVault> unlock_vault(Sessions& sessions, Runtime& runtime, Envelope raw,
                                 vesmar_core::SecretText passphrase) {
    const std::uint64_t epoch = sessions.lock_epoch.load();
    // The work is waited for, so it reads the envelope where it stands rather than a copy of megabytes.
    auto unlocked =
        await_blocking(runtime, messages::kUnlockFailed, [&raw, password = std::move(passphrase)]() mutable {
            return Session::unlock(raw, std::move(password));
        });
    if (!unlocked) {
        return std::unexpected(told_to_user(raw, std::move(unlocked.error())));
    }
    auto& [session, entries] = *unlocked;
    return open_vault(sessions, epoch, std::move(session), std::move(raw), std::move(entries));
}

Result<Json> open_with_key(Sessions& sessions, const std::string& session_id, const Envelope& raw) {
    return with_session(sessions, session_id, [&](const Session& session) { return session.open(raw); });
}

namespace {

// A base read whole, or with its `data` where it stands in the command's arguments.
bool sealed_as(const OpenSession& open, const Envelope& base) {
    return sealed_here(open, base);
}
bool sealed_as(const OpenSession& open, const vesmar_core::EnvelopeInPlace& base) {
    return open.sealed && base.same_as(*open.sealed);
}
const Envelope& header_of(const Envelope& base) {
    return base;
}
const Envelope& header_of(const vesmar_core::EnvelopeInPlace& base) {
    return base.header;
}
// The whole base, for one that is checked and opened; `copied` holds it when it had to be made.
const Envelope& whole_of(const Envelope& base, std::optional<Envelope>&) {
    return base;
}
const Envelope& whole_of(const vesmar_core::EnvelopeInPlace& base, std::optional<Envelope>& copied) {
    return copied.emplace(base.whole());
}

template <class Base>
Result<Envelope> encrypt_on(Sessions& sessions, const std::string& session_id, const vesmar_core::Kdf& kdf,
                            const Json& entries, const Base* base) {
    return with_open_session(sessions, session_id, [&](OpenSession& open) -> Result<Envelope> {
        const Session& session = open.session;
        const auto& own = session.kdf();
        if (kdf.iterations != own.iterations || kdf.name != own.name || kdf.hash != own.hash ||
            kdf.salt != own.salt) {
            return fail(messages::kWrongVaultKey);
        }
        // A base that this session sealed itself is valid and opens under it: it is sealed again in its
        // own form without being checked and decrypted anew.
        auto sealed = [&]() -> Result<Envelope> {
            if (base != nullptr && sealed_as(open, *base)) {
                const Envelope& header = header_of(*base);
                return session.seal(entries, header.version, header.recovery, header.password_wrap,
                                    &open.checked);
            }
            std::optional<Envelope> copied;
            const Envelope* previous = base != nullptr ? &whole_of(*base, copied) : nullptr;
            if (previous != nullptr) {
                if (auto valid = previous->validate(); !valid) {
                    return std::unexpected(valid.error());
                }
            }
            return session.encrypt_like(entries, previous, &open.checked);
        }();
        // A failed seal leaves the last one kept: that envelope is still one this session sealed.
        if (sealed) {
            open.sealed.reset();
            if (sealed->data.size() <= kKeptSealedBytes) {
                open.sealed = *sealed;
            }
        }
        return sealed;
    });
}

} // namespace

Result<Envelope> encrypt_entries(Sessions& sessions, const std::string& session_id,
                                 const vesmar_core::Kdf& kdf, const Json& entries,
                                 const std::optional<Envelope>& base) {
    return encrypt_on(sessions, session_id, kdf, entries, base ? &*base : nullptr);
}

Result<Envelope> encrypt_entries(Sessions& sessions, const std::string& session_id,
                                 const vesmar_core::Kdf& kdf, const Json& entries,
                                 const std::optional<vesmar_core::EnvelopeInPlace>& base) {
    return encrypt_on(sessions, session_id, kdf, entries, base ? &*base : nullptr);
}

} // namespace vesmar_app
