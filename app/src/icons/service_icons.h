#pragma once
// Service icons as the host sees them: the icon access state and the three icon commands.

#include "app/src/icons/network_rules.h"
#include "app/src/platform/clock.h"
#include "app/src/record/record_home.h"
#include "app/src/record/record_stamp.h"
#include "app/src/runtime/poisonable.h"
#include "app/src/runtime/runtime.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <array>
#include <cstdint>
#include <semaphore>
#include <set>
#include <string>
#include <variant>

namespace vesmar_app {
class Sessions;
} // namespace vesmar_app

namespace vesmar_app::service_icons {

inline constexpr std::ptrdiff_t kConcurrentRequests = 3;

// The hosts of the stored items, worked out once for one session and one stored envelope, so that a
// list of many rows does not decrypt the vault for every icon. While vault.json is still the file of
// `stored`, the hosts answer without the record being read at all; a record written since is read,
// and opened again only when its envelope is another.
struct Admitted {
    vesmar_core::SecureString session_id;
    std::array<std::uint8_t, 32> envelope_digest{};
    std::set<vesmar_core::SecureString> hosts;
    std::optional<RecordStamp> stored;
};

struct IconAccess {
    IconAccess();
    ~IconAccess();
    IconAccess(const IconAccess&) = delete;
    IconAccess& operator=(const IconAccess&) = delete;

    // Icon requests at a time.
    std::counting_semaphore<kConcurrentRequests> requests{kConcurrentRequests};
    // Serialises writes of the icon cache and of the setting file.
    Poisonable<std::monostate> writes;
    // Taken while the session table is held, after it, or alone when the vault locks.
    Poisonable<std::optional<Admitted>> admitted;
    // What downloads may reach; only a test build changes it.
    NetworkRules rules = NetworkRules::production();
    // Icon work runs on threads of its own, so that no other command waits behind a slow site. Last, so
    // that it is stopped first.
    ThreadPool workers{kConcurrentRequests};
};

// The parts of the host that the icon commands touch: the open session, the icons' own state, the clock
// that dates cache entries, and where the vault record lies, beside which the cache and the setting are.
struct Parts {
    Sessions& sessions;
    IconAccess& access;
    const Clock& clock;
    RecordHome home;
};

// Icon fetching is on unless `service-icons-setting.json` says otherwise.
vesmar_core::Result<bool> enabled(const RecordHome& home);
vesmar_core::Result<vesmar_core::Json> service_icon_status(const Parts& parts);
vesmar_core::Result<vesmar_core::Json> set_service_icons(const Parts& parts, bool enabled);
vesmar_core::Result<vesmar_core::Json> get_service_icon(const Parts& parts, std::string session_id,
                                                        std::string host);

// Wipes the remembered hosts of the stored items; run at every lock, so that no list of the vault's
// sites outlives it.
void forget_admission(IconAccess& access);

} // namespace vesmar_app::service_icons
