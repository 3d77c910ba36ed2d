/*
 * A locked map from draft id to draft file, with one entry per id. Taking a lease and dropping one
 * both fail when the map is poisoned, as there is no file to fall back on here.
 */
#include "app/src/drafts/leases.h"

#include "app/src/messages/messages.h"

namespace vesmar_app::drafts {

using vesmar_core::fail;

vesmar_core::Status lease(DraftLeases& leases, const std::string& id, const std::filesystem::path& file) {
    auto guard = leases.leases.lock();
    if (guard.poisoned()) {
        return fail(messages::kDraftUnavailable);
    }
    guard->insert_or_assign(id, file);
    return {};
}

vesmar_core::Result<std::optional<std::filesystem::path>> drop_lease(DraftLeases& leases,
                                                                     const std::string& id) {
    auto guard = leases.leases.lock();
    if (guard.poisoned()) {
        return fail(messages::kDraftUnavailable);
    }
    auto found = guard->find(id);
    if (found == guard->end()) {
        return std::optional<std::filesystem::path>();
    }
    // The path is moved out first, because erasing the entry destroys it.
    std::filesystem::path file = std::move(found->second);
    guard->erase(found);
    return std::optional<std::filesystem::path>(std::move(file));
}

} // namespace vesmar_app::drafts
