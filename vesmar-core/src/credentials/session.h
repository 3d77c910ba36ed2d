#pragma once
// An unlocked vault: its key-derivation record, its 32-byte vault key and the lowest envelope version it
// may open or seal. Only the operations of the core make sessions; a session never changes after it was
// made and wipes its key when dropped.

#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/envelope.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/formats/records.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <span>
#include <utility>

namespace vesmar_core {

inline constexpr std::size_t kMaxPlaintextBytes = 16'000'000;

// Envelope versions with a meaning of their own: 6 holds a random key behind its wraps; 5 is the first
// that may carry wraps; versions 1 to 3 are saved again as 4, the last whose key comes from the password.
inline constexpr std::uint8_t kHardenedVersion = 6;
inline constexpr std::uint8_t kWrapVersion = 5;
inline constexpr std::uint8_t kLegacyVersion = 4;

namespace credentials {
struct CredentialRotation;
} // namespace credentials

class Session {
public:
    Session(Session&&) noexcept = default;
    Session& operator=(Session&&) noexcept = default;

    const Kdf& kdf() const noexcept { return kdf_; }
    std::span<const std::uint8_t> key() const noexcept { return key_.span(); }
    std::uint8_t min_version() const noexcept { return min_version_; }

    // A new generation: 32 random bytes of vault key (drawn first), a fresh kdf salt, min_version 6.
    static Session random_generation();
    // New, empty version-6 vault with a password wrap; the password passes the new-password rule first.
    static Result<std::pair<Session, Envelope>> create_hardened(SecretText password);
    // New, empty version-5 vault whose key is derived from the password. Nothing in the system calls it.
    static Result<std::pair<Session, Envelope>> create(SecretText password);
    // Versions 1 to 5 take the vault key straight from the password (min_version 1).
    static Result<Session> derive(SecretText password, Kdf kdf);
    static Result<Session> from_password_wrap(const Envelope& envelope, const PasswordWrap& wrap,
                                              const SecretText& password);
    // The session of `envelope`'s generation under a vault key the caller holds; nothing compares the key
    // with the wraps, so a wrong one fails only when the item list is decrypted. A key that is not 32
    // bytes long is wiped and refused.
    static Result<Session> from_vault_key(const Envelope& envelope, SecretBytes key);

    // Unlocking answers the session and the normalised item list.
    static Result<std::pair<Session, Json>> unlock(const Envelope& envelope, SecretText password);
    static Result<std::pair<Session, Json>> unlock_device_key(const Envelope& envelope, SecretBytes key);
    static Result<std::pair<Session, Json>> unlock_recovery(const Envelope& envelope,
                                                            SecretText recovery_key);

    // `checked`, when given, receives the digest of the sealed list's text (see `opens`).
    Result<Envelope> seal(const Json& entries, std::uint8_t version,
                          const std::optional<RecoveryWrap>& recovery,
                          const std::optional<PasswordWrap>& password_wrap,
                          SecretBytes* checked = nullptr) const;
    Result<SecretBytes> authenticated_bytes(const Envelope& envelope) const;
    Result<Json> open(const Envelope& envelope) const;
    // Whether `open` would succeed, for a caller that needs no list. `checked` is the SHA-256 of a list
    // text that passed the item check before (or empty): an envelope that decrypts to exactly that text
    // is not read into a list and checked again, which for a large vault is most of a save's work. On
    // success `checked` holds the digest of this envelope's text.
    Status opens(const Envelope& envelope, SecretBytes& checked) const;
    // Seals in the form of `previous` (never a lower version; 1 to 3 come back as 4). With `checked`, the
    // test that this session opens a version-6 `previous` goes through `opens`, and on success `checked`
    // holds the digest of the new list's text.
    Result<Envelope> encrypt_like(const Json& entries, const Envelope* previous,
                                  SecretBytes* checked = nullptr) const;
    Result<Envelope> encrypt(const Json& entries) const;

    Result<PasswordWrap> wrap_password(const SecretText& password) const;
    // The new wrap and the recovery key text of a fresh 20-byte secret.
    Result<std::pair<RecoveryWrap, SecretText>> wrap_recovery() const;
    Result<std::pair<Envelope, SecretText>> setup_recovery(const Json& entries,
                                                           const Envelope& envelope) const;

    // Credential changes: each ends in a new version-6 generation with a new recovery key.
    Result<credentials::CredentialRotation> change_password(const Envelope& envelope, SecretText current,
                                                            SecretText next) const;
    Result<credentials::CredentialRotation> replace_recovery(const Envelope& envelope,
                                                             SecretText password) const;
    static Result<credentials::CredentialRotation>
    recover_and_rotate(const Envelope& envelope, SecretText recovery_key, SecretText next);
    static Result<credentials::CredentialRotation> rotate(const Json& entries, SecretText password);

private:
    Session(Kdf kdf, SecretBytes key, std::uint8_t min_version);
    static Result<Json> read_list(SecretBytes plaintext);
    // Whether `envelope` is authentic under this key and its list's text has the SHA-256 `digest`,
    // decrypted a piece at a time so that the plaintext is never held whole.
    Result<bool> decrypts_to(const Envelope& envelope, std::span<const std::uint8_t> digest) const;

    Kdf kdf_;
    SecretBytes key_;
    std::uint8_t min_version_ = 6;
};

} // namespace vesmar_core
