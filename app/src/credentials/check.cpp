/*
 * Decides whether a pending change may still be committed, by comparing what prepare stored in it
 * with the caller's ticket and confirmation, the current lock epoch, the clock and the envelope
 * now on record.
 */
#include "app/src/credentials/check.h"

#include "app/src/messages/messages.h"
#include "vesmar-core/src/crypto/crypto.h"

namespace vesmar_app::credentials {

Fingerprint fingerprint(const vesmar_core::Envelope& envelope) {
    const std::string text = envelope.compact();
    return vesmar_core::crypto::sha256({vesmar_core::crypto::as_bytes(text)});
}

bool same_text(std::string_view a, std::string_view b) {
    // Texts of different length fail at once; only the contents are compared in constant time.
    return a.size() == b.size() && vesmar_core::crypto::equal_constant_time(vesmar_core::crypto::as_bytes(a),
                                                                            vesmar_core::crypto::as_bytes(b));
}

bool fresh(const Pending& pending, Clock::Monotonic now) {
    return now - pending.created <= kChangeLifetime;
}

std::string_view last_group(std::string_view recovery_key) {
    const auto dash = recovery_key.rfind('-');
    // "AB-CD-EF" gives "EF", a text without a dash comes back whole, and one that ends in a dash
    // gives an empty view. The result points into the caller's text and must not outlive it.
    return dash == std::string_view::npos ? recovery_key : recovery_key.substr(dash + 1);
}

vesmar_core::Status check(const Pending& pending, std::string_view ticket,
                          const vesmar_core::SecretText& confirmation, std::uint64_t epoch,
                          const vesmar_core::Envelope& stored, Clock::Monotonic now) {
    // One message covers all three causes, so the caller does not learn which of them failed.
    if (!same_text(pending.ticket, ticket) || epoch != pending.epoch || !fresh(pending, now)) {
        return vesmar_core::fail(messages::kChangeExpired);
    }
    if (!same_text(last_group(pending.rotation.recovery_key.view()), confirmation.view())) {
        return vesmar_core::fail(messages::kTypeLastFour);
    }
    const Fingerprint now_stored = fingerprint(stored);
    if (!vesmar_core::crypto::equal_constant_time(now_stored, pending.fingerprint)) {
        return vesmar_core::fail(messages::kChangedSincePrepare);
    }
    return {};
}

} // namespace vesmar_app::credentials
