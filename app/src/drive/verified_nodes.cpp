/*
 * Checks nodes against a session and wraps them in a VerifiedNodes, which is built only after a
 * full pass or a hit in the cache.
 */
#include "app/src/drive/verified_nodes.h"

namespace vesmar_app::drive {

using vesmar_core::Result;
using vesmar_core::Session;

Result<VerifiedNodes> verify_nodes(const std::vector<Node>& nodes, const Session& session) {
    if (auto verified = verify_all(nodes, session); !verified) {
        return std::unexpected(verified.error());
    }
    return VerifiedNodes(nodes, session);
}

Result<VerifiedNodes> verify_scanned(const ScannedNodes& nodes, const Session& session,
                                     std::string_view session_id, Poisonable<KnownNodes>& known) {
    // The lambda's scope ends the lock before the slow check. A poisoned cache counts as a miss,
    // so the nodes are then verified in full.
    const bool known_verified = [&] {
        auto cache = known.lock();
        return !cache.poisoned() && cache->verified(nodes, session_id);
    }();
    if (known_verified) {
        return VerifiedNodes(*nodes, session);
    }
    // The tags of a large folder take a while: the cache is not held meanwhile.
    auto verified = verify_nodes(*nodes, session);
    // A failure is not recorded, so the next call checks again.
    if (verified) {
        auto cache = known.lock();
        if (!cache.poisoned()) {
            cache->mark_verified(nodes, session_id);
        }
    }
    return verified;
}

} // namespace vesmar_app::drive
