/*
 * Splits a snapshot into a small stored form and a sealed picture file, and joins the two again.
 * The link between them is a name derived from the picture's text and the key, kept in the stored
 * form. On the way in the picture file is in place before the stored form is returned, so a draft
 * written afterwards does not name a file that was never written. On the way out the name is
 * checked before it becomes part of a path, and the joined result is validated anew.
 */
#include "app/src/drafts/images.h"

#include "app/src/drafts/validate.h"
#include "app/src/messages/messages.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/record.h"
#include "app/src/record/stored_file.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/labels.h"
#include "vesmar-core/src/formats/lower_hex.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace vesmar_app::drafts {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
namespace crypto = vesmar_core::crypto;
namespace labels = vesmar_core::labels;

namespace {

constexpr char kImageCache[] = "imageCache";
constexpr std::size_t kImageNameLength = 64;

// Points into `snapshot` and is valid only as long as that is. A missing draft, a draft that is
// not an object and a null image all count as no picture; any other value of `image` counts as
// one.
const Json* image_of(const Json& snapshot) {
    if (!snapshot.is_object()) {
        return nullptr;
    }
    const auto draft = snapshot.find("draft");
    if (draft == snapshot.end() || !draft->is_object()) {
        return nullptr;
    }
    const auto image = draft->find("image");
    return image == draft->end() || image->is_null() ? nullptr : &*image;
}

// The name read from a stored draft becomes part of a file name. Allowing only hexadecimal digits
// keeps separators and dots out, so the path stays in the record's directory.
bool image_name_text(std::string_view text) {
    if (text.size() != kImageNameLength) {
        return false;
    }
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !letter) {
            return false;
        }
    }
    return true;
}

} // namespace

std::filesystem::path image_path_at(const std::filesystem::path& record_path, std::string_view image_name) {
    return record_path.parent_path() / ("draft-image-" + std::string(image_name) + ".json");
}

Result<Json> stored_snapshot_at(platform::FileSystem& files, const std::filesystem::path& record_path,
                                const sealed::Key& key, const Json& snapshot) {
    const Json* image = image_of(snapshot);
    if (image == nullptr) {
        return snapshot;
    }
    // Objects come out with their keys sorted, so the same picture always gives the same text and so
    // the same file, whatever order the page sent its members in.
    auto text = vesmar_core::dump_compact(*image);
    if (!text) {
        return fail(messages::kEncryptFailed);
    }
    const std::string_view picture(text->data(), text->size());
    // The name is made by the key from the 64 hexadecimal characters of the digest, not from its
    // 32 raw bytes. Changing either step would give the same picture a new name and a second file;
    // drafts already stored would still find theirs, since they carry the name.
    const auto digest = crypto::sha256({crypto::as_bytes(picture)});
    std::string digest_hex;
    vesmar_core::lower_hex(digest_hex, digest);
    const std::string name = key.name(crypto::as_bytes(digest_hex));
    const auto file = image_path_at(record_path, name);

    // The name follows from the content, so a file already there is taken to hold this picture and
    // is not read. Any failure of the lookup, not only a missing file, leads to a write.
    struct stat present {};
    if (files.fstatat(AT_FDCWD, file.c_str(), present, 0) != 0) {
        auto sealed = key.seal(crypto::as_bytes(labels::kDraftImage), crypto::as_bytes(picture));
        if (!sealed) {
            return std::unexpected(sealed.error());
        }
        if (auto written = atomic_json(files, file, *sealed); !written) {
            return std::unexpected(written.error());
        }
    }
    // Built around the picture rather than copied with it and then cut out: the picture is nearly all of
    // the snapshot, and every key of the editor sends it again.
    Json stored = Json::object();
    for (const auto& [member, value] : snapshot.items()) {
        if (member != "draft") {
            stored[member] = value;
        }
    }
    // `image_of` has found the draft to be an object, so `at` below cannot fail. For example,
    // {draft: {title, image}, originalId} is stored as {draft: {title}, originalId, imageCache}.
    Json& draft = stored["draft"] = Json::object();
    for (const auto& [member, value] : snapshot.at("draft").items()) {
        if (member != "image") {
            draft[member] = value;
        }
    }
    stored[kImageCache] = name;
    return stored;
}

Result<Json> expanded_snapshot_at(platform::FileSystem& files, const std::filesystem::path& record_path,
                                  const sealed::Key& key, const Json& stored) {
    const auto cache = stored.is_object() ? stored.find(kImageCache) : stored.end();
    // Without a name there is no picture to fetch, and the stored form is the snapshot itself.
    if (cache == stored.end() || !cache->is_string()) {
        return validate(stored);
    }
    const auto& name = cache->get_ref<const Json::string_t&>();
    const std::string_view name_text(name.data(), name.size());
    if (!image_name_text(name_text)) {
        return fail(messages::kDraftInvalid);
    }
    // A null draft is let through because setting `image` on it below turns it into an object; on
    // an array or a string that same step would throw.
    const auto draft = stored.find("draft");
    if (draft == stored.end() || !(draft->is_object() || draft->is_null())) {
        return fail(messages::kDraftInvalid);
    }
    auto sealed = read_stored_file(files, image_path_at(record_path, name_text), kMaxImageFileBytes,
                                   StoredFileTexts{.too_large = messages::kDraftImageInvalid,
                                                   .unreadable = messages::kDraftImageMissing,
                                                   .damaged = messages::kDraftImageInvalid},
                                   sealed::Sealed::from_text);
    if (!sealed) {
        return std::unexpected(std::move(sealed.error()));
    }
    // The reader reports an absent file as an empty success, which here is still an error: the
    // draft names a picture that is gone.
    if (!*sealed) {
        return fail(messages::kDraftImageMissing);
    }
    auto opened = key.open(crypto::as_bytes(labels::kDraftImage), **sealed, kMaxOpenedImage);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    auto image = vesmar_core::parse_json(
        std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size()),
        vesmar_core::DuplicateKeys::KeepLast);
    if (!image) {
        return fail(messages::kDraftImageInvalid);
    }
    // The expanded form is the snapshot exactly as the page sent it: the file's name is only the stored
    // form's business, and leaving it beside the picture would make a snapshot that was accepted too
    // large to be read back.
    Json expanded = stored;
    expanded.erase(kImageCache);
    expanded["draft"]["image"] = std::move(*image);
    return validate(expanded);
}

} // namespace vesmar_app::drafts
