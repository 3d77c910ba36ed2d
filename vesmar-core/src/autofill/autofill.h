#pragma once
// The narrow way into a vault for a host that fills in logins for other applications and web pages. It
// lists the login items whose web address has the HTTPS origin of the service that asks, without their
// passwords, and hands out the username and password of the one the user picks. It works on version-6
// vaults only, and reads no more of an item than matching needs.

#include "vesmar-core/src/autofill/entries.h"
#include "vesmar-core/src/autofill/service_identifier.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/envelope.h"
#include "vesmar-core/src/messages/message.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesmar_core::autofill {

inline constexpr std::size_t kMaxIdentifiers = 64;
inline constexpr std::size_t kMaxOriginInputBytes = 8192;

// One matching item as offered to the user: never its password.
struct PasswordIdentity {
    std::string id;
    std::string title;
    std::string username;
    std::string origin; // the requested HTTPS origin it matched

    bool operator==(const PasswordIdentity&) const = default;
};

// What the host fills in once the user has picked an item.
struct Credential {
    std::string username;
    ProtectedText password;
};

using Identities = std::vector<PasswordIdentity>;

// Unlocks and lists in one step; the password is wiped on every outcome, and a session whose list
// cannot be made is dropped with its key.
Result<std::pair<Session, Identities>> unlock_password(const Envelope& envelope, SecretText password,
                                                       std::span<const ServiceIdentifier> identifiers);
// As above with the vault key itself (a device may keep it); the key is wiped unless it went into the
// returned session.
Result<std::pair<Session, Identities>> unlock_device_key(const Envelope& envelope, SecretBytes key,
                                                         std::span<const ServiceIdentifier> identifiers);

// The matching login items in the order of the item list, each at most once.
Result<Identities> matching_passwords(const Session& session, const Envelope& envelope,
                                      std::span<const ServiceIdentifier> identifiers);
// The username and password of the item `id`, when it still matches the service that asks.
Result<Credential> select_matching_password(const Session& session, const Envelope& envelope,
                                            std::span<const ServiceIdentifier> identifiers,
                                            std::string_view id);

// The item list of a version-6 vault as AutoFill sees it; the decrypted plaintext is wiped before this
// returns, whatever the outcome.
Result<AutoFillEntries> open(const Session& session, const Envelope& envelope);

// The HTTPS origins of the identifiers in their order (equal ones stay), or the message of `unavailable`
// for the first that has none.
Result<std::vector<std::string>> origins(std::span<const ServiceIdentifier> identifiers);

// "https://host" or "https://host:port" of an https URL, read as a browser reads it; nothing for any
// other scheme, a URL carrying a user name or password, or a host that is no valid DNS name or IP
// address. With `lenient`, a text without "://" is read as if "https://" stood in front of it.
std::optional<std::string> https_origin(std::string_view text, bool lenient);

// The entry as offered for `requested` origins, or nothing: deleted items, other types, items without a
// password and items of other origins never match.
std::optional<PasswordIdentity> identity(const AutoFillEntry& entry, std::span<const std::string> requested);

Message unavailable();
std::string_view login_type();

} // namespace vesmar_core::autofill
