#pragma once
// Writing a draft: the snapshot's stored form sealed into a new open draft file that replaces the old
// one whole. Shared by the draft commands and the checkpoint.

#include "app/src/platform/file_system.h"
#include "app/src/sessions/sealed.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vesmar_app::drafts {

struct DraftLeases;

enum class Lease { Take, Keep };

// `snapshot` is validated. A failure leaves the draft file as it was; a picture file already written
// and a lease already taken stay.
vesmar_core::Status write_draft(platform::FileSystem& files, DraftLeases& leases,
                                const std::filesystem::path& record_path, const sealed::Key& key,
                                const std::string& id, std::uint64_t revision,
                                const vesmar_core::Json& snapshot, Lease lease_rule);

} // namespace vesmar_app::drafts
