#pragma once
// One immutable state of the vault in the sync folder, its exact byte form and its tag. The same format
// is written and read, to the byte, by every edition that shares the folder.

#include "app/src/drive/node_id.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/formats/envelope.h"
#include "vesmar-core/src/messages/message.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_app {
class Clock;
} // namespace vesmar_app

namespace vesmar_app::drive {

inline constexpr std::string_view kNodeFormat = "vesmar-drive";
inline constexpr std::uint8_t kNodeVersion = 2;
inline constexpr std::size_t kMaxParents = 64;
inline constexpr std::size_t kMaxRetired = 50'000;
// The first instant of the year 2100, in milliseconds.
inline constexpr std::uint64_t kMaxCreatedAt = 4'102'444'800'000;
// This edition names itself as the platform other editions accept for a desktop.
inline constexpr std::string_view kDevicePlatform = "Windows";

struct NodeBody {
    std::string format{};
    std::uint8_t version = 0;
    NodeId id{};
    std::string vault_id{};
    std::vector<NodeId> parents{};
    std::vector<NodeId> retired{};
    std::uint64_t created_at = 0;
    std::string device{};
    vesmar_core::Envelope envelope{};
    // Set by the reader when `id`, a parent or a retired id was a text but no UUID: such a body can
    // never pass validation, and keeping the text would cost a generic string per id.
    bool malformed_ids = false;

    // The canonical body JSON: the written order, `retired` left out when empty, the escapes of the
    // compact form.
    std::string compact() const;
};

struct Node {
    NodeBody body;
    std::string tag{}; // standard base64 of the 32 tag bytes

    // The byte form of a node file: {"body":...,"tag":...} without white space.
    std::string compact() const;
    // From the bytes of a node file (object or positional form, keys in any order, every key known and
    // given once). The error is the reader's description, never shown to the user.
    static vesmar_core::Described<Node> from_bytes(std::string_view bytes);
};

// The refusal of everything malformed, foreign or altered in the folder.
std::string_view failure();

// Structural checks that need no key; the envelope's own text, else the failure text.
vesmar_core::Status validate_node(const Node& node);
// The vault id and the tag against the open session; the failure text.
vesmar_core::Status verify(const Node& node, const vesmar_core::Session& session);

// `validate_node`, then `verify`, for every node in order; the first failure.
vesmar_core::Status verify_all(const std::vector<Node>& nodes, const vesmar_core::Session& session);

// What the caller of a step that verifies nodes has already made sure of: `Verified` when every node
// passed `validate_node` and `verify` with this very session, or was made by it, so that the tags of a
// large folder are not computed again for bytes that have not changed.
enum class Given { Unchecked, Verified };

// HMAC-SHA-256 under the drive MAC key (HMAC of the vault key over its label) of the node label, one
// zero byte and the canonical body JSON.
std::array<std::uint8_t, 32> tag(const NodeBody& body, const vesmar_core::Session& session);

// Now, as this device stamps it on a file of the folder (a node's `createdAt`, a presence report's
// `lastSeen`), in milliseconds since 1970. A clock past the last instant a node may carry cannot be
// right, and a node stamped by it would make every device refuse the whole folder: "De huidige datum
// kon niet worden vastgelegd.", and nothing is written.
vesmar_core::Result<std::uint64_t> folder_time(const Clock& clock);

// A new version-2 node `id` of `envelope` following `parents`, made at `created_at` milliseconds.
Node new_node(NodeId id, vesmar_core::Envelope envelope, std::vector<NodeId> parents,
              const vesmar_core::Session& session, std::uint64_t created_at);
// Recomputes the tag after the body changed (compaction sets `retired`).
void retag(Node& node, const vesmar_core::Session& session);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string digest(std::string_view bytes);
// The digest of the envelope's compact JSON.
std::string fingerprint(const vesmar_core::Envelope& envelope);
// The digest of the key-derivation salt text exactly as stored.
std::string vault_id(const vesmar_core::Envelope& envelope);
std::string vault_id(const vesmar_core::Session& session);

// "vesmar-" + a UUID (hyphenated, either case) + ".sync".
bool valid_filename(std::string_view name);
std::string node_filename(const NodeId& id);

// Whether `text` is a UUID in its hyphenated form (either case), framed by `prefix` and `suffix`.
bool framed_uuid(std::string_view text, std::string_view prefix, std::string_view suffix);

} // namespace vesmar_app::drive
