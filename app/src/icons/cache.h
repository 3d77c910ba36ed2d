#pragma once
// The encrypted icon cache in the folder "service-icons" of the private data folder. Without the open
// vault's key it tells neither which hosts it holds nor their icons: an entry's name is a keyed hash of
// its host, its content is sealed under a key derived from the vault key with the host bound in, so only
// a session of the vault that wrote an entry can find and open it.

#include "app/src/platform/clock.h"
#include "app/src/platform/file_system.h"
#include "app/src/record/record_home.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesmar_app::service_icons {

inline constexpr std::size_t kMaxEntryFiles = 256;
inline constexpr std::uint64_t kMaxEntryBytes = 24'000'000;

// 32 bytes, wiped when dropped.
struct CacheKey {
    vesmar_core::SecretBytes bytes;
};

struct Cached {
    std::uint64_t saved_at = 0;
    std::optional<std::string> image; // base64 of the normalised PNG; nothing when no icon was found

    // Whether the entry still answers without a fetch at `now` (see `stamp`).
    bool fresh(std::uint64_t now) const;
};

CacheKey cache_key(const vesmar_core::Session& session);
std::string cache_name(const CacheKey& key, std::string_view host);
vesmar_core::Result<std::filesystem::path> cache_dir(const RecordHome& home);

// Every problem reads as no entry.
std::optional<Cached> read_cache(platform::FileSystem& files, const std::filesystem::path& folder,
                                 const CacheKey& key, std::string_view host);
vesmar_core::Status write_cache(platform::FileSystem& files, const std::filesystem::path& folder,
                                const CacheKey& key, std::string_view host, const Cached& entry);

// Whole seconds since the Unix epoch by `clock`, 0 when it reads earlier.
std::uint64_t stamp(const Clock& clock);

} // namespace vesmar_app::service_icons
