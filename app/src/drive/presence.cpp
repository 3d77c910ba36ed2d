/*
 * Makes and checks the signed report a device puts in the sync folder, and keeps the id under
 * which this device reports. `credentials` draws the vault id and a MAC key from an open session;
 * `make` and `parse` then work from that `Auth` alone. Both compute the tag with `mac` over the
 * canonical body JSON, so a body that was read is written out again before its tag is compared.
 * `identity` is separate from the folder: it reads the device id from a private file, or creates
 * it on first use.
 */
#include "app/src/drive/presence.h"

#include "app/src/drive/drive.h"
#include "app/src/drive/node.h"
#include "app/src/drive/typed_record.h"
#include "app/src/drive/utf8.h"
#include "app/src/messages/drive.h"
#include "app/src/platform/read_file.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/record.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/uuid.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/formats/json_writer.h"
#include "vesmar-core/src/formats/labels.h"
#include "vesmar-core/src/items/text_rules.h"

#include <algorithm>

namespace vesmar_app::drive::presence {
namespace {

using vesmar_core::Described;
using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::refuse;
using vesmar_core::Result;
namespace crypto = vesmar_core::crypto;

constexpr std::uint8_t kZero[1] = {0};
constexpr std::size_t kMaxNameChars = 80;

Described<Body> body_from_value(const Json& value) {
    auto m =
        typed_record::members(value, "Body", {"version", "vaultId", "id", "platform", "name", "lastSeen"});
    if (!m) {
        return std::unexpected(m.error());
    }
    // Members are taken by their position in the name list above, so the list and these indexes
    // must change together. The limit of 255 makes the later cast of the version lossless.
    auto version = typed_record::unsigned_up_to((*m)[0], "version", 255);
    auto vault = typed_record::text((*m)[1], "vaultId");
    auto id = typed_record::text((*m)[2], "id");
    auto platform = typed_record::text((*m)[3], "platform");
    auto name = typed_record::text((*m)[4], "name");
    auto last_seen = typed_record::unsigned_up_to((*m)[5], "lastSeen", UINT64_MAX);
    if (!version || !vault || !id || !platform || !name || !last_seen) {
        return refuse("a member of the presence body is missing or of the wrong type");
    }
    return Body{.version = static_cast<std::uint8_t>(*version),
                .vault_id = std::move(*vault),
                .id = std::move(*id),
                .platform = std::move(*platform),
                .name = std::move(*name),
                .last_seen = *last_seen};
}

// Only the form is checked here: the tag comes back as text, still to be compared by `parse`.
Described<Presence> presence_from_bytes(std::string_view bytes) {
    auto read = typed_record::read_signed(bytes, "Presence", body_from_value);
    if (!read) {
        return std::unexpected(read.error());
    }
    return Presence{.body = std::move(read->first), .tag = std::move(read->second)};
}

// 1 to 80 Unicode scalar values, none a control character (general category Cc: U+0000 to U+001F and
// U+007F to U+009F). The text came from the JSON reader, so it is valid UTF-8.
bool valid_display_name(std::string_view name) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < name.size();) {
        const auto point = utf8::decode(name, i);
        if (!point || point->value < 0x20 || (point->value >= 0x7F && point->value <= 0x9F)) {
            return false;
        }
        ++count;
        // Steps by the whole encoded character, so the limit counts characters and not bytes: 80
        // characters of four bytes each pass at 320 bytes.
        i += point->length;
    }
    return count >= 1 && count <= kMaxNameChars;
}

// The match is exact, case included. `make` writes `kDevicePlatform`, so that value has to stay in
// this list or this device's reports would be refused.
bool known_platform(std::string_view platform) {
    return platform == "Mac" || platform == "Windows" || platform == "iPhone";
}

} // namespace

// The tag covers these exact bytes: another member order or name would give every existing report
// a different tag, and `parse` would refuse it.
std::string Body::compact() const {
    std::string out;
    vesmar_core::ObjectWriter writer(out, vesmar_core::Layout::Compact, 0);
    writer.member("version", version);
    writer.member("vaultId", vault_id);
    writer.member("id", id);
    writer.member("platform", platform);
    writer.member("name", name);
    writer.member("lastSeen", last_seen);
    writer.end();
    return out;
}

std::string Presence::compact() const {
    return typed_record::signed_compact(body.compact(), tag);
}

// The key is an HMAC of the session key over a label of its own, so `Auth` carries a key for
// presence reports and not the session key itself.
Auth credentials(const vesmar_core::Session& session) {
    return Auth{.vault_id = vault_id(session),
                .presence_key = crypto::hmac_sha256(
                    session.key(), {crypto::as_bytes(vesmar_core::labels::kPresenceMacKey)})};
}

// The tag is an HMAC over the tag label, one zero byte and the body JSON; the zero byte marks
// where the label ends.
std::array<std::uint8_t, 32> mac(const Body& body, const Auth& auth) {
    const std::string canonical = body.compact();
    const auto tag =
        crypto::hmac_sha256(auth.presence_key.span(), {crypto::as_bytes(vesmar_core::labels::kPresenceTag),
                                                       crypto::Bytes(kZero), crypto::as_bytes(canonical)});
    std::array<std::uint8_t, 32> out{};
    std::copy_n(tag.data(), out.size(), out.begin());
    return out;
}

Presence make(std::string device_id, const Auth& auth, std::uint64_t now_ms) {
    Presence presence;
    presence.body = Body{.version = 1,
                         .vault_id = auth.vault_id,
                         .id = std::move(device_id),
                         .platform = std::string(kDevicePlatform),
                         .name = std::string(kDevicePlatform),
                         .last_seen = now_ms};
    // The body must be complete by now, since a field changed afterwards would no longer match the
    // tag.
    presence.tag = vesmar_core::encode_base64(mac(presence.body, auth));
    return presence;
}

bool valid_name(std::string_view name) {
    return framed_uuid(name, "vesmar-device-", ".device");
}

// Joins the text without checking it; `parse` gets its guarantee by also calling `valid_name` on
// the result.
std::string file_name(std::string_view device_id) {
    return "vesmar-device-" + std::string(device_id) + ".device";
}

Result<Body> parse(std::string_view name, std::string_view bytes, const Auth& auth, std::uint64_t now_ms) {
    auto presence = presence_from_bytes(bytes);
    if (!presence) {
        return fail(texts::kInvalidDeviceData);
    }
    const Body& body = presence->body;
    // The sum stops at the largest value instead of wrapping: one millisecond past UINT64_MAX -
    // kMaxClockSkewMs would otherwise give 0 and refuse every later report. Only times too far
    // ahead are refused here, not old ones.
    const std::uint64_t latest =
        now_ms > UINT64_MAX - kMaxClockSkewMs ? UINT64_MAX : now_ms + kMaxClockSkewMs;
    // The id in the body must spell the name of the file, which ties a report to its device: a
    // copy under another device's name fails. Since the name also holds a UUID, so does `body.id`.
    const bool passes = bytes.size() <= kMaxPresenceBytes && body.version == 1 &&
                        file_name(body.id) == name && valid_name(name) && body.vault_id == auth.vault_id &&
                        known_platform(body.platform) && valid_display_name(body.name) &&
                        body.last_seen <= latest &&
                        vesmar_core::canonical_base64_length(presence->tag).has_value();
    if (!passes) {
        return fail(texts::kInvalidDeviceData);
    }
    // A well-formed report with a wrong tag gets its own error text, apart from malformed data.
    // The length is compared before the bytes, so a short tag is refused too.
    const auto stored = vesmar_core::decode(presence->tag);
    const auto computed = mac(body, auth);
    if (!stored || stored->size() != computed.size() || !crypto::equal_constant_time(*stored, computed)) {
        return fail(texts::kDeviceDataUnverified);
    }
    return std::move(presence->body);
}

Result<std::string> identity(const Parts& parts) {
    auto record = private_record_path(parts.home);
    if (!record) {
        return std::unexpected(record.error());
    }
    const auto path = record->parent_path() / kIdentityFile;
    auto text = platform::read_file(parts.home.files, path, kMaxIdentityBytes);
    if (!text) {
        switch (text.error()) {
        // Nothing stands under the name: this device starts a new identity. A file that is there but
        // cannot be looked at just now keeps its identity: taking a new one on a passing fault of the
        // disk would make this device another for good, its own report left to age out as a stranger's.
        case platform::FileError::Missing: {
            // The id is handed out only once it is stored; if the write fails the caller gets the
            // error, not an id that the next run could not find again.
            std::string id = parts.access.ids.uuid();
            if (auto written = atomic_json(parts.home.files, path, Json(id)); !written) {
                return std::unexpected(written.error());
            }
            return id;
        }
        case platform::FileError::TooLarge:
            return fail(texts::kInvalidDeviceData);
        default:
            break;
        }
        return fail(texts::kDeviceDataUnreadable);
    }
    auto value = vesmar_core::parse_json(*text, vesmar_core::DuplicateKeys::Refuse);
    if (!value || !value->is_string()) {
        return fail(texts::kInvalidDeviceData);
    }
    const auto& stored = value->get_ref<const Json::string_t&>();
    std::string id(stored.data(), stored.size());
    // The id becomes part of a file name through `file_name`, so only a UUID will do. A file with
    // other content is reported and left as it is, not replaced by a new identity.
    if (!vesmar_core::is_uuid_text(id)) {
        return fail(texts::kInvalidDeviceData);
    }
    return id;
}

} // namespace vesmar_app::drive::presence
