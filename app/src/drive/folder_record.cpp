/*
 * Keeps the record of the connected folder: connect_folder builds a Folder, compact turns it into
 * JSON text, and from_text parses and checks such text. Reading goes from connected_folder through
 * read_folder to from_text, and each step passes errors up unchanged. Having no folder is an
 * ordinary empty result in read_folder and becomes an error only in connected_folder. Nothing here
 * writes the file.
 */
#include "app/src/drive/folder_record.h"

#include "app/src/drive/utf8.h"
#include "app/src/messages/drive.h"
#include "app/src/platform/read_file.h"
#include "app/src/record/record.h"
#include "vesmar-core/src/crypto/uuid.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/formats/json_writer.h"
#include "vesmar-core/src/items/text_rules.h"

namespace vesmar_app::drive {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

namespace {

// Keeps three outcomes apart: an absent or null member gives a successful empty optional, a text
// gives its value, and any other type is an error. A caller must therefore test the Result before
// looking at the optional inside it.
Result<std::optional<std::string>> optional_text(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::optional<std::string>();
    }
    if (!it->is_string()) {
        return fail(texts::kChooseFolderAgain);
    }
    const auto& text = it->get_ref<const Json::string_t&>();
    return std::optional<std::string>(std::string(text.data(), text.size()));
}

} // namespace

std::string Folder::compact() const {
    std::string out;
    vesmar_core::ObjectWriter writer(out, vesmar_core::Layout::Compact, 0);
    writer.member("version", version);
    writer.member("id", id);
    writer.member("label", label);
    // An empty optional is written as an explicit null, so the text has all five members whatever
    // the folder holds.
    const auto optional = [&](std::string_view key, const std::optional<std::string>& value) {
        if (value) {
            writer.member(key, *value);
        } else {
            writer.null_member(key);
        }
    };
    optional("bookmark", bookmark);
    optional("path", path);
    writer.end();
    return out;
}

Result<Folder> Folder::from_text(std::string_view text) {
    auto value = vesmar_core::parse_json(text, vesmar_core::DuplicateKeys::Refuse);
    if (!value || !value->is_object()) {
        return fail(texts::kChooseFolderAgain);
    }
    const auto version = value->find("version");
    const auto id = value->find("id");
    const auto label = value->find("label");
    // The comparisons with end() come first because the later tests dereference the iterators,
    // which is undefined for a missing key.
    if (version == value->end() || id == value->end() || label == value->end() || !id->is_string() ||
        !label->is_string()) {
        return fail(texts::kChooseFolderAgain);
    }
    // Only version 1 gets past this test, and it is also the default of Folder::version, so the
    // field is not assigned below. Accepting a second version would mean storing the number as
    // well.
    const auto number = vesmar_core::plain_unsigned(*version);
    if (!number || *number != 1) {
        return fail(texts::kChooseFolderAgain);
    }
    auto bookmark = optional_text(*value, "bookmark");
    auto path = optional_text(*value, "path");
    if (!bookmark || !path) {
        return fail(texts::kChooseFolderAgain);
    }
    Folder folder;
    const auto& id_text = id->get_ref<const Json::string_t&>();
    folder.id.assign(id_text.data(), id_text.size());
    // The id is copied as written, so its spelling is kept rather than brought to one form.
    if (!vesmar_core::is_uuid_text(folder.id)) {
        return fail(texts::kChooseFolderAgain);
    }
    const auto& label_text = label->get_ref<const Json::string_t&>();
    folder.label.assign(label_text.data(), label_text.size());
    folder.bookmark = std::move(*bookmark);
    folder.path = std::move(*path);
    return folder;
}

// Each call draws a new id, so two calls with the same path give records that differ. The folder
// itself is not opened or tested for existence.
Folder connect_folder(const std::filesystem::path& path) {
    Folder folder;
    folder.id = vesmar_core::crypto::random_uuid();
    // A path ending in a separator still names its folder; a root has no last component.
    const std::filesystem::path trimmed = path.has_filename() ? path : path.parent_path();
    // For "/a/Vesmar/" the trimmed path is "/a/Vesmar" and the label "Vesmar"; for "/" the label
    // is empty. Only the label is repaired to UTF-8; the path below keeps its native text,
    // trailing separator included.
    folder.label =
        trimmed == trimmed.root_path() ? std::string() : utf8::repaired(trimmed.filename().native());
    folder.path = path.native();
    return folder;
}

Result<std::filesystem::path> config_path(const RecordHome& home) {
    auto record = private_record_path(home);
    if (!record) {
        return std::unexpected(record.error());
    }
    return record->parent_path() / kFolderRecordFile;
}

// The vault's private record is loaded first, since it holds both the pause flag and the directory
// in which the folder file lies. A failure to load it is returned before the folder file is
// touched.
Result<std::optional<Folder>> read_folder(const RecordHome& home) {
    auto stored = load_private_record(home);
    if (!stored) {
        return std::unexpected(stored.error());
    }
    // While paused, the folder file is not read, so even a damaged one gives no error until
    // synchronisation resumes.
    if (stored->record.meta_flag(kDrivePausedFlag)) {
        return std::optional<Folder>();
    }
    const auto path = stored->path.parent_path() / kFolderRecordFile;
    auto text = platform::read_file(home.files, path, kMaxFolderRecordBytes);
    if (!text) {
        // A missing file means no folder was chosen. One above the size limit cannot be a usable
        // record, so the user must choose again, while other read errors leave the choice standing
        // and are reported as unreadable.
        switch (text.error()) {
        case platform::FileError::Missing:
            return std::optional<Folder>();
        case platform::FileError::TooLarge:
            return fail(texts::kChooseFolderAgain);
        default:
            break;
        }
        return fail(texts::kFolderUnreadable);
    }
    auto folder = Folder::from_text(*text);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    return std::optional<Folder>(std::move(*folder));
}

Result<Folder> connected_folder(const RecordHome& home) {
    auto folder = read_folder(home);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    if (!*folder) {
        return fail(texts::kChooseFolderFirst);
    }
    // The first star opens the Result and the second the optional; both were tested above.
    return std::move(**folder);
}

} // namespace vesmar_app::drive
