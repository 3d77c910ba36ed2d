#pragma once
// The scanned nodes a plan may rest on, together with the open session that checked them: every node
// passed `validate_node` and `verify` with that session. Only the two functions below make them, so a
// step that takes them cannot be handed nodes nobody checked, nor nodes checked under another vault.

#include "app/src/drive/known_nodes.h"
#include "app/src/drive/node.h"
#include "app/src/runtime/poisonable.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/messages/message.h"

#include <string_view>
#include <vector>

namespace vesmar_app::drive {

class VerifiedNodes;

// Refers to `nodes` and `session`, which outlive it.
vesmar_core::Result<VerifiedNodes> verify_nodes(const std::vector<Node>& nodes,
                                                const vesmar_core::Session& session);
// The same for the nodes of a scan of the connected folder, checked with the open session `session_id`.
// The page polls every few seconds: nodes whose files have not changed since that session verified
// them (`known` says so) are not verified again, and a verification that passes is recorded in `known`.
vesmar_core::Result<VerifiedNodes> verify_scanned(const ScannedNodes& nodes,
                                                  const vesmar_core::Session& session,
                                                  std::string_view session_id, Poisonable<KnownNodes>& known);

class VerifiedNodes {
public:
    const std::vector<Node>& nodes() const noexcept { return *nodes_; }
    const vesmar_core::Session& session() const noexcept { return *session_; }

private:
    VerifiedNodes(const std::vector<Node>& nodes, const vesmar_core::Session& session) noexcept
        : nodes_(&nodes), session_(&session) {}

    friend vesmar_core::Result<VerifiedNodes> verify_nodes(const std::vector<Node>& nodes,
                                                           const vesmar_core::Session& session);
    friend vesmar_core::Result<VerifiedNodes> verify_scanned(const ScannedNodes& nodes,
                                                             const vesmar_core::Session& session,
                                                             std::string_view session_id,
                                                             Poisonable<KnownNodes>& known);

    const std::vector<Node>* nodes_;
    const vesmar_core::Session* session_;
};

} // namespace vesmar_app::drive
