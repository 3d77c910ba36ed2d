/*
 * Turns a validated snapshot into the draft file in a fixed order: picture file, sealed content,
 * lease, draft file, memo. Each step returns on failure, so the draft file is replaced only when
 * all it depends on is in place.
 */
#include "app/src/drafts/write.h"

#include "app/src/drafts/draft_file.h"
#include "app/src/drafts/images.h"
#include "app/src/drafts/last_written.h"
#include "app/src/drafts/leases.h"
#include "app/src/messages/messages.h"
#include "app/src/record/atomic_json.h"

namespace vesmar_app::drafts {

using vesmar_core::fail;

vesmar_core::Status write_draft(platform::FileSystem& files, DraftLeases& leases,
                                const std::filesystem::path& record_path, const sealed::Key& key,
                                const std::string& id, std::uint64_t revision,
                                const vesmar_core::Json& snapshot, Lease lease_rule) {
    auto stored = stored_snapshot_at(files, record_path, key, snapshot);
    if (!stored) {
        return std::unexpected(stored.error());
    }
    auto text = vesmar_core::dump_compact(*stored);
    if (!text) {
        return fail(messages::kEncryptFailed);
    }
    auto sealed = seal_content(key, std::string_view(text->data(), text->size()));
    if (!sealed) {
        return std::unexpected(sealed.error());
    }
    const File file{id, revision, false, std::move(*sealed)};
    const auto target = path_at(record_path, key);
    // Taken before the write, so that a failing lease table stops the command while the old draft
    // file is still there.
    if (lease_rule == Lease::Take) {
        if (auto leased = lease(leases, id, target); !leased) {
            return leased;
        }
    }
    if (auto written = atomic_json(files, target, file); !written) {
        return written;
    }
    // Must follow the write, because the stamp is taken from the file now at `target`. `closed`
    // keeps its default of false, matching the file.
    remember(leases.last_written, files, target, DraftState{.id = id, .revision = revision});
    return {};
}

} // namespace vesmar_app::drafts
