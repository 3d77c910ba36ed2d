/*
 * Turns the draft file's JSON text into a `File` and back, and seals and opens the content inside
 * it. One key from `draft_key` serves throughout: it names the file, seals the content and opens
 * it again. Reading goes from `read_at` through `File::from_text` to `open_content`, so id,
 * revision and closed flag are known before anything is unsealed.
 */
#include "app/src/drafts/draft_file.h"

#include "app/src/messages/messages.h"
#include "app/src/record/record.h"
#include "app/src/record/stored_file.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/labels.h"

#include <array>

namespace vesmar_app::drafts {

using vesmar_core::Described;
using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::refuse;
using vesmar_core::Result;
namespace crypto = vesmar_core::crypto;
namespace labels = vesmar_core::labels;

namespace {

constexpr std::array<std::string_view, 4> kMembers = {"id", "revision", "closed", "sealed"};

Described<File> from_value(const Json& value) {
    if (!value.is_object()) {
        return refuse("invalid type: expected a draft record");
    }
    // Presence is settled for all four members first, so each `at` below finds its member and a
    // missing one is named in the answer.
    for (const auto key : kMembers) {
        if (!value.contains(key)) {
            return refuse("missing field `" + std::string(key) + "`");
        }
    }
    const Json& id = value.at("id");
    const auto revision = vesmar_core::plain_unsigned(value.at("revision"));
    const Json& closed = value.at("closed");
    // One answer covers three wrong types. The id is only required to be a string here; its form
    // is not checked.
    if (!id.is_string() || !revision || !closed.is_boolean()) {
        return refuse("invalid draft record");
    }
    auto sealed = sealed::Sealed::from_value(value.at("sealed"));
    if (!sealed) {
        return std::unexpected(sealed.error());
    }
    const auto& id_text = id.get_ref<const Json::string_t&>();
    return File{std::string(id_text.data(), id_text.size()), *revision, closed.get<bool>(),
                std::move(*sealed)};
}

} // namespace

Described<File> File::from_text(std::string_view text) {
    return vesmar_core::read_json_text(text, from_value);
}

// Splices `sealed.compact()` in unquoted, so that text must itself be a JSON value. Revision 3 of
// an open draft gives `"revision":3,"closed":false` between the id and the sealed part.
std::string File::compact() const {
    std::string out = "{\"id\":";
    vesmar_core::append_json_string(out, id);
    out += ",\"revision\":" + std::to_string(revision);
    out += closed ? ",\"closed\":true" : ",\"closed\":false";
    out += ",\"sealed\":" + sealed.compact() + "}";
    return out;
}

sealed::Key draft_key(const vesmar_core::Session& session) {
    return sealed::Key::for_session(session, labels::kEditorDraft);
}

// Puts the draft beside the record: `/data/record.json` gives `/data/draft-<name>.json`. The draft
// id plays no part, so every draft under one key shares this path.
std::filesystem::path path_at(const std::filesystem::path& record_path, const sealed::Key& key) {
    return record_path.parent_path() / ("draft-" + key.name(crypto::as_bytes(labels::kDraftName)) + ".json");
}

// Only a file that is not there means "no draft": one whose metadata cannot be read for another reason
// may still hold a draft, and treating it as none would let the next draft replace it unread.
Result<std::optional<File>> read_at(platform::FileSystem& files, const std::filesystem::path& record_path,
                                    const sealed::Key& key) {
    return read_stored_file(files, path_at(record_path, key), kMaxDraftFileBytes,
                            StoredFileTexts{.too_large = messages::kDraftTooLarge,
                                            .unreadable = messages::kDraftUnreadable,
                                            .damaged = messages::kDraftDamaged},
                            File::from_text);
}

// `open_content` passes the same label; change both together, or drafts already stored may no
// longer open.
Result<sealed::Sealed> seal_content(const sealed::Key& key, std::string_view text) {
    return key.seal(crypto::as_bytes(labels::kEditorDraft), crypto::as_bytes(text));
}

Result<Json> open_content(const sealed::Key& key, const File& file, std::string_view not_json) {
    auto opened = key.open(crypto::as_bytes(labels::kEditorDraft), file.sealed, kMaxOpenedDraft);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    // The view borrows the bytes of `opened`, which must outlive the parse. A repeated key inside
    // the content keeps its last value, unlike in the outer record, where it is refused.
    auto value = vesmar_core::parse_json(
        std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size()),
        vesmar_core::DuplicateKeys::KeepLast);
    if (!value) {
        return fail(not_json);
    }
    return std::move(*value);
}

} // namespace vesmar_app::drafts
