#pragma once
// A draft's picture, by far its largest part, lies in a file of its own, written once per vault key and
// picture content: the stored form of a snapshot names that file in `imageCache` in place of the
// picture, and the expanded form has the picture back.

#include "app/src/platform/file_system.h"
#include "app/src/sessions/sealed.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <filesystem>

namespace vesmar_app::drafts {

inline constexpr std::size_t kMaxImageFileBytes = 1'500'000;
inline constexpr std::size_t kMaxOpenedImage = 1'000'000;

// The picture file named by `image_name` (64 hexadecimal digits) beside the vault record.
std::filesystem::path image_path_at(const std::filesystem::path& record_path, std::string_view image_name);

// The stored form of a validated snapshot; writes the picture's file when it is not there yet.
vesmar_core::Result<vesmar_core::Json> stored_snapshot_at(platform::FileSystem& files,
                                                          const std::filesystem::path& record_path,
                                                          const sealed::Key& key,
                                                          const vesmar_core::Json& snapshot);

// The snapshot as the page sent it: the picture put back from its file, then validated.
vesmar_core::Result<vesmar_core::Json> expanded_snapshot_at(platform::FileSystem& files,
                                                            const std::filesystem::path& record_path,
                                                            const sealed::Key& key,
                                                            const vesmar_core::Json& stored);

} // namespace vesmar_app::drafts
