#pragma once
// The draft file: one per vault key, named and sealed under a key derived from the open session's vault
// key, so that only a session of that vault finds or reads it and a new vault key starts afresh.

#include "app/src/platform/file_system.h"
#include "app/src/sessions/sealed.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesmar_app::drafts {

// A largest snapshot, sealed and in base64, stays below this.
inline constexpr std::size_t kMaxDraftFileBytes = 2'100'000;
// The stored form of a snapshot, opened.
inline constexpr std::size_t kMaxOpenedDraft = 1'500'000;

// The content of the draft file; compact, members in this order.
struct File {
    std::string id;
    std::uint64_t revision = 0;
    bool closed = false; // a closed draft is never offered, changed or copied again
    sealed::Sealed sealed;

    // All four members are required, others are skipped, a repeated key is refused.
    static vesmar_core::Described<File> from_text(std::string_view text);
    std::string compact() const;
};

sealed::Key draft_key(const vesmar_core::Session& session);

std::filesystem::path path_at(const std::filesystem::path& record_path, const sealed::Key& key);

// No draft when no file lies under the draft's name.
vesmar_core::Result<std::optional<File>>
read_at(platform::FileSystem& files, const std::filesystem::path& record_path, const sealed::Key& key);

// Seals `text` as draft content under the draft key.
vesmar_core::Result<sealed::Sealed> seal_content(const sealed::Key& key, std::string_view text);

// Opens a draft's content and reads it as JSON; `not_json` is the answer when it is not JSON text. The
// opened text is wiped on every path.
vesmar_core::Result<vesmar_core::Json> open_content(const sealed::Key& key, const File& file,
                                                    std::string_view not_json);

} // namespace vesmar_app::drafts
