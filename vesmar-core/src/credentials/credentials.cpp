#include "vesmar-core/src/credentials/credentials.h"

#include "vesmar-core/src/crypto/kdf.h"
#include "vesmar-core/src/formats/utf16.h"

namespace vesmar_core {
namespace credentials {

namespace {
constexpr std::size_t kMinNewPasswordUnits = 12;
} // namespace

Status check_new_password(const SecretText& password) {
    const auto units = utf16_units(password.view());
    if (units < kMinNewPasswordUnits) {
        return fail(messages::kNewPasswordTooShort);
    }
    if (units > kMaxPasswordUnits) {
        return std::unexpected(err());
    }
    return {};
}

Status reject_current_password(const Envelope& envelope, const SecretText& candidate) {
    // Every way `unlock` knows counts, the derivation of an older vault included: a "new" password that
    // already opens this vault would leave the old credential alive.
    if (Session::unlock(envelope, candidate.clone())) {
        return fail(messages::kChooseOtherPassword);
    }
    return {};
}

} // namespace credentials

using credentials::CredentialRotation;

Result<CredentialRotation> Session::rotate(const Json& entries, SecretText password) {
    auto session = random_generation();
    auto password_wrap = session.wrap_password(password);
    if (!password_wrap) {
        return std::unexpected(password_wrap.error());
    }
    auto recovery = session.wrap_recovery();
    if (!recovery) {
        return std::unexpected(recovery.error());
    }
    auto envelope = session.seal(entries, kHardenedVersion, recovery->first, *password_wrap);
    if (!envelope) {
        return std::unexpected(envelope.error());
    }
    return CredentialRotation{
        .session = std::move(session),
        .envelope = std::move(*envelope),
        .entries = entries,
        .recovery_key = std::move(recovery->second),
    };
}

Result<CredentialRotation> Session::change_password(const Envelope& envelope, SecretText current,
                                                    SecretText next) const {
    if (auto ok = credentials::check_new_password(next); !ok) {
        return std::unexpected(ok.error());
    }
    auto entries = open(envelope);
    if (!entries) {
        return std::unexpected(entries.error());
    }
    // Holding the session is not enough to change the password: the current one must be known too.
    if (auto proof = unlock(envelope, std::move(current)); !proof) {
        return std::unexpected(proof.error());
    }
    if (auto ok = credentials::reject_current_password(envelope, next); !ok) {
        return std::unexpected(ok.error());
    }
    return rotate(*entries, std::move(next));
}

Result<CredentialRotation> Session::replace_recovery(const Envelope& envelope, SecretText password) const {
    // The password is wrapped again, so it must meet the rule for a password the system sets.
    if (auto ok = credentials::check_new_password(password); !ok) {
        return std::unexpected(ok.error());
    }
    auto entries = open(envelope);
    if (!entries) {
        return std::unexpected(entries.error());
    }
    if (auto proof = unlock(envelope, password.clone()); !proof) {
        return std::unexpected(proof.error());
    }
    return rotate(*entries, std::move(password));
}

Result<CredentialRotation> Session::recover_and_rotate(const Envelope& envelope, SecretText recovery_key,
                                                       SecretText next) {
    if (auto ok = credentials::check_new_password(next); !ok) {
        return std::unexpected(ok.error());
    }
    Json entries;
    {
        auto unlocked = unlock_recovery(envelope, std::move(recovery_key));
        if (!unlocked) {
            return std::unexpected(unlocked.error());
        }
        if (auto ok = credentials::reject_current_password(envelope, next); !ok) {
            return std::unexpected(ok.error());
        }
        entries = std::move(unlocked->second);
    } // the old vault key is not needed for the new generation and is wiped here
    return rotate(entries, std::move(next));
}

} // namespace vesmar_core
