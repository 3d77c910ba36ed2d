/*
 * Turns node files into Node values and back, and binds each node to a vault with an HMAC tag.
 * Node::from_bytes checks structure and types, validate_node checks the values without needing a
 * key, and verify compares vault id and tag under an open session. New nodes come from new_node,
 * which fills the body and then has retag compute the tag. The tag covers the exact text of
 * NodeBody::compact, so a change in its member order or spelling would make stored tags fail, and
 * a body changed after tagging needs retag again.
 */
#include "app/src/drive/node.h"

#include "app/src/drive/typed_record.h"
#include "app/src/messages/drive.h"
#include "app/src/messages/messages.h"
#include "app/src/platform/clock.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/formats/json_writer.h"
#include "vesmar-core/src/formats/labels.h"
#include "vesmar-core/src/formats/lower_hex.h"

#include <algorithm>

namespace vesmar_app::drive {
namespace {

using vesmar_core::Described;
using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::refuse;
using vesmar_core::Result;
using vesmar_core::Status;
namespace crypto = vesmar_core::crypto;

// The zero byte between label and body in the tag's input marks where the label ends.
constexpr std::uint8_t kZero[1] = {0};

// An id that is a text but no UUID marks the body malformed instead of failing the read, so that an
// envelope fault is still reported before it, as validation orders its tests.
Described<NodeId> id_member(const Json* value, std::string_view name, bool& malformed) {
    auto text = typed_record::text(value, name);
    if (!text) {
        return std::unexpected(text.error());
    }
    // The placeholder id only lets reading go on. The malformed flag must travel with the body,
    // because validate_node relies on it to refuse the node.
    auto id = NodeId::parse(*text);
    if (!id) {
        malformed = true;
        return NodeId{};
    }
    return *id;
}

// An element that is not a text fails the whole list, while a text that is no UUID only sets the
// flag. Order and repeats are kept here; ids_pass judges repeats later.
Described<std::vector<NodeId>> id_list(const Json* value, std::string_view name, bool& malformed) {
    if (value == nullptr || !value->is_array()) {
        std::string text = "`";
        text.append(name);
        text.append("` must be an array of texts");
        return refuse(text);
    }
    std::vector<NodeId> ids;
    ids.reserve(value->size());
    for (const auto& element : *value) {
        auto id = id_member(&element, name, malformed);
        if (!id) {
            return std::unexpected(id.error());
        }
        ids.push_back(*id);
    }
    return ids;
}

// Members arrive in the order of the names listed below, so m[0] is "format" and m[8] "envelope";
// inserting a name shifts every index after it.
Described<NodeBody> body_from_value(const Json& value) {
    auto members = typed_record::members(
        value, "NodeBody",
        {"format", "version", "id", "vaultId", "parents", "retired", "createdAt", "device", "envelope"});
    if (!members) {
        return std::unexpected(members.error());
    }
    const auto& m = *members;
    NodeBody body;
    auto format = typed_record::text(m[0], "format");
    auto version = typed_record::unsigned_up_to(m[1], "version", 255);
    auto id = id_member(m[2], "id", body.malformed_ids);
    auto vault = typed_record::text(m[3], "vaultId");
    auto parents = id_list(m[4], "parents", body.malformed_ids);
    // A body without "retired" reads as an empty list, which is also how compact leaves it out, so
    // the member's absence survives a round trip.
    Described<std::vector<NodeId>> retired = std::vector<NodeId>{};
    if (m[5] != nullptr) {
        retired = id_list(m[5], "retired", body.malformed_ids);
    }
    // The full 64-bit range is accepted while reading; validate_node applies the tighter limit
    // kMaxCreatedAt.
    auto created = typed_record::unsigned_up_to(m[6], "createdAt", UINT64_MAX);
    auto device = typed_record::text(m[7], "device");
    // Tested before the envelope is looked at, so a body with several faults reports this general
    // message first.
    if (!format || !version || !id || !vault || !parents || !retired || !created || !device) {
        return refuse("a member of the node body is missing or of the wrong type");
    }
    if (m[8] == nullptr) {
        return refuse("missing field `envelope`");
    }
    auto envelope = vesmar_core::Envelope::from_value(*m[8]);
    if (!envelope) {
        return std::unexpected(envelope.error());
    }
    body.format = std::move(*format);
    // The limit of 255 above makes this narrowing lossless.
    body.version = static_cast<std::uint8_t>(*version);
    body.id = *id;
    body.vault_id = std::move(*vault);
    body.parents = std::move(*parents);
    body.retired = std::move(*retired);
    body.created_at = *created;
    body.device = std::move(*device);
    body.envelope = std::move(*envelope);
    return body;
}

void write_ids(std::string& out, const std::vector<NodeId>& ids) {
    out += '[';
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += '"';
        ids[i].append_to(out);
        out += '"';
    }
    out += ']';
}

// Takes a copy because sorting the body's own list would change its compact text and so its tag.
// Sorting brings equal ids together: B, A, B becomes A, B, B, and the adjacent pair is found.
bool has_repeats(std::vector<NodeId> ids) {
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

bool known_device(std::string_view device) {
    return device == "Mac" || device == "Windows" || device == "iPhone";
}

// A node may not name itself, nor the same id twice. An empty list passes.
bool ids_pass(const std::vector<NodeId>& ids, const NodeId& own) {
    return std::none_of(ids.begin(), ids.end(), [&](const NodeId& id) { return id == own; }) &&
           !has_repeats(ids);
}

// The drive MAC key: HMAC of the vault key over its label.
vesmar_core::SecretBytes mac_key(const vesmar_core::Session& session) {
    return crypto::hmac_sha256(session.key(), {crypto::as_bytes(vesmar_core::labels::kDriveMacKey)});
}

// The input is the label, one zero byte and the compact body. The stored tag is no part of it, so
// a node can be retagged whatever its tag held before.
std::array<std::uint8_t, 32> tag_under(const NodeBody& body, const vesmar_core::SecretBytes& mac_key) {
    const std::string canonical = body.compact();
    const auto mac = crypto::hmac_sha256(mac_key.span(), {crypto::as_bytes(vesmar_core::labels::kNodeTag),
                                                          crypto::Bytes(kZero), crypto::as_bytes(canonical)});
    std::array<std::uint8_t, 32> out{};
    std::copy_n(mac.data(), out.size(), out.begin());
    return out;
}

// Compares the vault id first, so a node of another vault is refused before its tag is decoded or
// a MAC computed. All three failures give the same message. The other fields are validate_node's
// concern.
Status verify_under(const Node& node, std::string_view vault, const vesmar_core::SecretBytes& mac_key) {
    if (node.body.vault_id != vault) {
        return fail(failure());
    }
    auto stored = vesmar_core::decode(node.tag, 32);
    if (!stored) {
        return fail(failure());
    }
    const auto computed = tag_under(node.body, mac_key);
    // Compared in constant time, so the duration does not show how many leading bytes of a tag
    // match.
    if (!crypto::equal_constant_time(*stored, computed)) {
        return fail(failure());
    }
    return {};
}

} // namespace

std::string NodeBody::compact() const {
    std::string out;
    // Each id takes 36 characters, two quotes and at most one comma, 39 in all, so 40 per id is
    // enough. This is only an estimate to save reallocations; the string can still grow.
    out.reserve(envelope.data.size() + 256 + 40 * (parents.size() + retired.size()));
    vesmar_core::ObjectWriter writer(out, vesmar_core::Layout::Compact, 0);
    writer.member("format", format);
    writer.member("version", version);
    writer.key("id");
    out += '"';
    id.append_to(out);
    out += '"';
    writer.member("vaultId", vault_id);
    writer.key("parents");
    write_ids(out, parents);
    // An empty list is left out rather than written as [], so bodies without retired ids have one
    // form only, and their tags depend on that.
    if (!retired.empty()) {
        writer.key("retired");
        write_ids(out, retired);
    }
    writer.member("createdAt", created_at);
    writer.member("device", device);
    writer.key("envelope");
    out += envelope.compact();
    writer.end();
    return out;
}

std::string Node::compact() const {
    return typed_record::signed_compact(body.compact(), tag);
}

Described<Node> Node::from_bytes(std::string_view bytes) {
    auto read = typed_record::read_signed(bytes, "Node", body_from_value);
    if (!read) {
        return std::unexpected(read.error());
    }
    return Node{.body = std::move(read->first), .tag = std::move(read->second)};
}

std::string_view failure() {
    return texts::kFailure;
}

// Needs no session, so it can run while the vault is locked. Passing it says nothing about the tag
// beyond its encoded length; verify has to follow for that.
Status validate_node(const Node& node) {
    const NodeBody& body = node.body;
    // The envelope's own error is returned as it is and takes precedence; every later fault gives
    // the one general failure.
    if (auto valid = body.envelope.validate(); !valid) {
        return valid;
    }
    // Version 1 must have no retired ids, while version 2 may have up to kMaxRetired. The vault id
    // is recomputed from the envelope's salt, so a body cannot claim another vault than its
    // envelope belongs to.
    const bool passes = body.format == kNodeFormat && (body.version == 1 || body.version == 2) &&
                        (body.version == 1 ? body.retired.empty() : body.retired.size() <= kMaxRetired) &&
                        !body.malformed_ids && ids_pass(body.retired, body.id) &&
                        body.id.shape() == NodeId::Shape::Hyphenated &&
                        body.vault_id == vault_id(body.envelope) && body.parents.size() <= kMaxParents &&
                        ids_pass(body.parents, body.id) && known_device(body.device) &&
                        body.created_at <= kMaxCreatedAt &&
                        vesmar_core::canonical_base64_length(node.tag) == std::optional<std::size_t>(32);
    if (!passes) {
        return fail(failure());
    }
    return {};
}

// Derives the vault id and MAC key once for the whole list instead of once per node. It stops at
// the first node that fails, and an empty list passes.
Status verify_all(const std::vector<Node>& nodes, const vesmar_core::Session& session) {
    const std::string vault = vault_id(session);
    const vesmar_core::SecretBytes key = mac_key(session);
    for (const auto& node : nodes) {
        if (auto valid = validate_node(node); !valid) {
            return valid;
        }
        if (auto verified = verify_under(node, vault, key); !verified) {
            return verified;
        }
    }
    return {};
}

std::array<std::uint8_t, 32> tag(const NodeBody& body, const vesmar_core::Session& session) {
    return tag_under(body, mac_key(session));
}

Status verify(const Node& node, const vesmar_core::Session& session) {
    return verify_under(node, vault_id(session), mac_key(session));
}

// Refuses a clock beyond kMaxCreatedAt at the source, since a node stamped with such a time would
// fail validate_node on every later read.
Result<std::uint64_t> folder_time(const Clock& clock) {
    const std::uint64_t now = wall_ms(clock);
    if (now > kMaxCreatedAt) {
        return fail(messages::kDateUnavailable);
    }
    return now;
}

Node new_node(NodeId id, vesmar_core::Envelope envelope, std::vector<NodeId> parents,
              const vesmar_core::Session& session, std::uint64_t created_at) {
    Node node;
    node.body.format = std::string(kNodeFormat);
    node.body.version = kNodeVersion;
    node.body.id = id;
    // Must come before the envelope is moved into the body below, as it reads the envelope's salt.
    node.body.vault_id = vault_id(envelope);
    node.body.parents = std::move(parents);
    node.body.created_at = created_at;
    node.body.device = std::string(kDevicePlatform);
    node.body.envelope = std::move(envelope);
    // Comes last because the tag covers every field set above. The retired list is still empty
    // here, so a caller that fills it must retag.
    retag(node, session);
    return node;
}

void retag(Node& node, const vesmar_core::Session& session) {
    node.tag = vesmar_core::encode_base64(tag(node.body, session));
}

std::string digest(std::string_view bytes) {
    const auto hash = crypto::sha256({crypto::as_bytes(bytes)});
    std::string out;
    out.reserve(64);
    vesmar_core::lower_hex(out, hash);
    return out;
}

// Hashes the compact text, so envelopes that write the same compact text share a fingerprint
// however their source was laid out.
std::string fingerprint(const vesmar_core::Envelope& envelope) {
    return digest(envelope.compact());
}

// Hashes the salt's text as stored, without decoding it. The session overload does the same, which
// is why a node and an open session of one vault agree on the id.
std::string vault_id(const vesmar_core::Envelope& envelope) {
    return digest(envelope.kdf.salt);
}

std::string vault_id(const vesmar_core::Session& session) {
    return digest(session.kdf().salt);
}

bool framed_uuid(std::string_view text, std::string_view prefix, std::string_view suffix) {
    // The exact length is tested first, so prefix and suffix cannot overlap and exactly 36
    // characters remain between them. For a node file that is 7 + 36 + 5 = 48.
    if (text.size() != prefix.size() + 36 + suffix.size() || !text.starts_with(prefix) ||
        !text.ends_with(suffix)) {
        return false;
    }
    const auto id = NodeId::parse(text.substr(prefix.size(), 36));
    // Parsing alone is not enough, since NodeId::parse also reports other shapes; only the
    // hyphenated one is accepted in a name.
    return id && id->shape() == NodeId::Shape::Hyphenated;
}

bool valid_filename(std::string_view name) {
    return framed_uuid(name, "vesmar-", ".sync");
}

// Uses the same prefix and suffix as valid_filename; changing one without the other would make
// newly written files fail the name test.
std::string node_filename(const NodeId& id) {
    std::string name = "vesmar-";
    id.append_to(name);
    name += ".sync";
    return name;
}

} // namespace vesmar_app::drive
