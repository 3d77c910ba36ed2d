#include "app/src/sessions/vault_commands.h"

#include "app/src/messages/messages.h"
#include "app/src/runtime/runtime.h"
#include "app/src/sessions/sessions.h"
#include "vesmar-core/src/credentials/session.h"

namespace vesmar_app {

using vesmar_core::Envelope;
using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Session;

Result<Json> create_vault(Sessions& sessions, Runtime& runtime, vesmar_core::SecretText passphrase) {
    const std::uint64_t epoch = sessions.lock_epoch.load();
    auto created =
        await_blocking(runtime, messages::kCreateFailed, [password = std::move(passphrase)]() mutable {
            return Session::create_hardened(std::move(password));
        });
    if (!created) {
        return std::unexpected(created.error());
    }
    auto& [session, envelope] = *created;
    return register_session(sessions, epoch, std::move(session), envelope, Json::array());
}

Result<OpenedVault> unlock_vault(Sessions& sessions, Runtime& runtime, Envelope raw,
                                 vesmar_core::SecretText passphrase) {
    const std::uint64_t epoch = sessions.lock_epoch.load();
    // The work is waited for, so it reads the envelope where it stands rather than a copy of megabytes.
    auto unlocked =
        await_blocking(runtime, messages::kUnlockFailed, [&raw, password = std::move(passphrase)]() mutable {
            return Session::unlock(raw, std::move(password));
        });
    if (!unlocked) {
        return std::unexpected(unlocked.error());
    }
    auto& [session, entries] = *unlocked;
    return open_vault(sessions, epoch, std::move(session), std::move(raw), std::move(entries));
}

Result<Json> open_with_key(Sessions& sessions, const std::string& session_id, const Envelope& raw) {
    return with_session(sessions, session_id, [&](const Session& session) { return session.open(raw); });
}

Result<Envelope> encrypt_entries(Sessions& sessions, const std::string& session_id,
                                 const vesmar_core::Kdf& kdf, const Json& entries,
                                 const std::optional<Envelope>& base) {
    return with_open_session(sessions, session_id, [&](OpenSession& open) -> Result<Envelope> {
        const Session& session = open.session;
        const auto& own = session.kdf();
        if (kdf.iterations != own.iterations || kdf.name != own.name || kdf.hash != own.hash ||
            kdf.salt != own.salt) {
            return fail(messages::kWrongVaultKey);
        }
        // A base that this session sealed itself is valid and opens under it: it is sealed again in its
        // own form without being checked and decrypted anew.
        const bool own_base = base && sealed_here(open, *base);
        if (base && !own_base) {
            if (auto valid = base->validate(); !valid) {
                return std::unexpected(valid.error());
            }
        }
        auto sealed = own_base ? session.seal(entries, base->version, base->recovery, base->password_wrap,
                                              &open.checked)
                               : session.encrypt_like(entries, base ? &*base : nullptr, &open.checked);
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

} // namespace vesmar_app
