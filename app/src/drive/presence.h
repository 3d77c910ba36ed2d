#pragma once
// Device presence files: one small authenticated report per device in the sync folder, saying that
// this device was last seen at this time for this vault. Read to the byte by other editions.

#include "app/src/drive/folder_record.h"
#include "app/src/platform/file_system.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/messages/message.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_app::drive {
struct Parts;
} // namespace vesmar_app::drive

namespace vesmar_app::drive::presence {

inline constexpr std::size_t kMaxPresenceBytes = 16'000;
inline constexpr std::size_t kMaxIdentityBytes = 1'024;
inline constexpr std::string_view kIdentityFile = "device-identity.json";
// How far ahead of this device's clock a report may be dated.
inline constexpr std::uint64_t kMaxClockSkewMs = 86'400'000;
inline constexpr std::uint64_t kStaleAfterMs = 2'592'000'000;
inline constexpr std::size_t kMaxPresenceFiles = 64;

// The presence credentials of one open vault, carried from the session table to the file work.
struct Auth {
    std::string vault_id{};
    vesmar_core::SecretBytes presence_key{}; // wiped when released
};

struct Body {
    std::uint8_t version = 1;
    std::string vault_id{};
    std::string id{};
    std::string platform{};
    std::string name{};
    std::uint64_t last_seen = 0;

    // The canonical body JSON: the written order, no white space.
    std::string compact() const;
};

struct Presence {
    Body body;
    std::string tag{}; // standard base64 of the 32 tag bytes

    std::string compact() const;
};

// Derived within the session table's lock; the vault key itself never leaves it.
Auth credentials(const vesmar_core::Session& session);

// HMAC-SHA-256 under the presence key of the presence label, one zero byte and the canonical body JSON.
std::array<std::uint8_t, 32> mac(const Body& body, const Auth& auth);

// This device's report for `auth`'s vault, seen at `now_ms`.
Presence make(std::string device_id, const Auth& auth, std::uint64_t now_ms);

// "vesmar-device-" + a hyphenated UUID (either case) + ".device".
bool valid_name(std::string_view name);
std::string file_name(std::string_view device_id);

// The verified body of a presence file read under `name`, judged at `now_ms`.
vesmar_core::Result<Body> parse(std::string_view name, std::string_view bytes, const Auth& auth,
                                std::uint64_t now_ms);

// This device's id from device-identity.json, made the first time it is needed.
vesmar_core::Result<std::string> identity(const Parts& parts);

// Writes this device's presence file into the data subfolder, unless the memo says it was written less
// than 120 seconds ago for the same folder connection and vault.
vesmar_core::Status publish(const Parts& parts, const Folder& folder, const Auth& auth);

struct File {
    std::string name;
    std::string bytes;
    // How long the file had stood unchanged in the folder when it was read (`Directory::unchanged_for`).
    std::chrono::nanoseconds unchanged{};
};
// Every presence file of the folder, the chosen folder's first; at most 64. A report that grew past
// 16,000 bytes after it was examined comes with 16,001 of them, which `parse` refuses.
vesmar_core::Result<std::vector<File>> files(platform::FileSystem& system, const Folder& folder);

// Deletes the reports of other devices of this vault not seen for more than 30 days by this device's
// clock whose files have not changed in the folder for as long.
vesmar_core::Status cleanup_stale(const Parts& parts, const Folder& folder, const Auth& auth);

} // namespace vesmar_app::drive::presence
