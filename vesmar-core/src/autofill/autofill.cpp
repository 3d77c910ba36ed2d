/*
 * Turns a session, an envelope and the identifiers of an asking service into matching logins, or
 * into one credential. Both listing and picking go through `request`, which settles the asked
 * origins before it decrypts anything, and both judge items with `identity`, so a pick passes the
 * same test as the list. No item list is kept between calls: each call decrypts the envelope again
 * and drops its view when it returns. The two unlock functions check the envelope, build a session
 * from a password or a key, and pass it to `listed`, which returns it together with its first
 * list.
 */
#include "vesmar-core/src/autofill/autofill.h"

#include "vesmar-core/src/items/text_rules.h"

#include <algorithm>

namespace vesmar_core::autofill {
namespace {

// Addresses are often pasted with spaces or a line break around them.
std::string_view trimmed(std::string_view text) {
    // The first pass leaves `start` at the first code point that is not white space, the second
    // leaves `end` just behind the last one, so inner spaces survive: " a b\n" gives start 1, end
    // 4 and "a b". A text of white space alone ends with both equal and comes back empty.
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = next_code_point(text, at);
        if (!c || !is_white_space(*c)) {
            break;
        }
        start = at;
    }
    std::size_t end = start;
    for (std::size_t at = start; at < text.size();) {
        const auto c = next_code_point(text, at);
        if (!c) {
            return text.substr(start); // invalid UTF-8 keeps the rest; it has no origin anyway
        }
        if (!is_white_space(*c)) {
            end = at;
        }
    }
    return text.substr(start, end - start);
}

// What listing and handing out share: the requested origins and the item view.
struct Request {
    std::vector<std::string> origins;
    AutoFillEntries view;
};

Result<Request> request(const Session& session, const Envelope& envelope,
                        std::span<const ServiceIdentifier> identifiers) {
    // The cheap refusals stand first: too many identifiers, or one without an origin, end the
    // request before the vault is decrypted.
    if (identifiers.size() > kMaxIdentifiers) {
        return std::unexpected(unavailable());
    }
    auto requested = origins(identifiers);
    if (!requested) {
        return std::unexpected(requested.error());
    }
    auto view = open(session, envelope);
    if (!view) {
        return std::unexpected(view.error());
    }
    // Both parts are moved, so the passwords in the view have one owner and go when the caller
    // drops the request.
    return Request{std::move(*requested), std::move(*view)};
}

// The first list of a fresh session; the session goes, key and all, when the list cannot be made.
Result<std::pair<Session, Identities>> listed(Result<Session> session, const Envelope& envelope,
                                              std::span<const ServiceIdentifier> identifiers) {
    // Takes the outcome of the session factory as it is, so both unlock functions can pass a
    // failed one straight through and its own error reaches the host.
    if (!session) {
        return std::unexpected(session.error());
    }
    auto list = matching_passwords(*session, envelope, identifiers);
    if (!list) {
        return std::unexpected(list.error());
    }
    return std::pair{std::move(*session), std::move(*list)};
}

} // namespace

// One message stands for several refusals: too many identifiers, an unreadable item list, a
// malformed id, no match. A caller cannot tell from it which one happened.
Message unavailable() {
    return Message(messages::kNoMatchingLogin);
}

// Shared by the reader, which fills it in for items without a type, and by `identity`, which
// compares against it; the two must agree or untyped items would stop matching.
std::string_view login_type() {
    return "login";
}

Result<AutoFillEntries> open(const Session& session, const Envelope& envelope) {
    if (envelope.version != kHardenedVersion) {
        return fail(messages::kUpgradeSecurityFirst);
    }
    auto plaintext = session.authenticated_bytes(envelope);
    if (!plaintext) {
        return std::unexpected(plaintext.error());
    }
    auto view = AutoFillEntries::from_text(
        std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
    // The parsed view owns copies of its texts, so the plaintext can go here, before the outcome
    // is looked at; moving this below the check would leave it uncleared on a failed parse.
    plaintext->clear();
    if (!view) {
        // The reader's description of what was wrong is dropped here and replaced by the general
        // message.
        return std::unexpected(unavailable());
    }
    return std::move(*view);
}

std::optional<PasswordIdentity> identity(const AutoFillEntry& entry, std::span<const std::string> requested) {
    if (entry.deleted || entry.type != login_type() || entry.password.empty()) {
        return std::nullopt;
    }
    auto origin = https_origin(trimmed(entry.url), true);
    if (!origin || std::find(requested.begin(), requested.end(), *origin) == requested.end()) {
        return std::nullopt;
    }
    return PasswordIdentity{entry.id, entry.title, entry.username, std::move(*origin)};
}

Result<Identities> matching_passwords(const Session& session, const Envelope& envelope,
                                      std::span<const ServiceIdentifier> identifiers) {
    auto asked = request(session, envelope, identifiers);
    if (!asked) {
        return std::unexpected(asked.error());
    }
    Identities result;
    for (const auto& entry : asked->view.entries) {
        if (auto match = identity(entry, asked->origins)) {
            result.push_back(std::move(*match));
        }
    }
    return result;
}

Result<Credential> select_matching_password(const Session& session, const Envelope& envelope,
                                            std::span<const ServiceIdentifier> identifiers,
                                            std::string_view id) {
    if (!is_uuid_text(id)) {
        return std::unexpected(unavailable());
    }
    auto asked = request(session, envelope, identifiers);
    if (!asked) {
        return std::unexpected(asked.error());
    }
    for (const auto& entry : asked->view.entries) {
        // The match is tested again at the time of picking, so an item deleted or given another
        // address since it was listed is refused. Ids are unique within a parsed list, so the
        // first hit is the sole candidate.
        if (entry.id == id && identity(entry, asked->origins)) {
            // The password is cloned because the view that holds the entry is destroyed on return.
            return Credential{entry.username, entry.password.clone()};
        }
    }
    return std::unexpected(unavailable());
}

Result<std::pair<Session, Identities>> unlock_password(const Envelope& envelope, SecretText password,
                                                       std::span<const ServiceIdentifier> identifiers) {
    // `password` is this function's own: it is wiped when the call returns, on every path.
    if (auto ok = envelope.validate(); !ok) {
        return std::unexpected(ok.error());
    }
    // The wrap is optional, and this test is what permits dereferencing it below.
    if (envelope.version != kHardenedVersion || !envelope.password_wrap) {
        return std::unexpected(unavailable());
    }
    return listed(Session::from_password_wrap(envelope, *envelope.password_wrap, password), envelope,
                  identifiers);
}

Result<std::pair<Session, Identities>> unlock_device_key(const Envelope& envelope, SecretBytes key,
                                                         std::span<const ServiceIdentifier> identifiers) {
    // A key that does not move into the session is wiped when the call returns.
    if (auto ok = envelope.validate(); !ok) {
        return std::unexpected(ok.error());
    }
    if (envelope.version != kHardenedVersion) {
        return std::unexpected(unavailable());
    }
    return listed(Session::from_vault_key(envelope, std::move(key)), envelope, identifiers);
}

} // namespace vesmar_core::autofill
