/*
 * Answers one JSON request by showing a system dialog and then doing the file work on the path the
 * user picked. The operation chooses between saving, where base64 text is decoded and replaces the
 * target file, and reading, where the file's bytes go back as base64. Both directions share the
 * filter choice and the size limit. A cancelled dialog is an ordinary reply, while bad input and
 * failed file work come back as errors.
 */
#include "app/src/transfers/dialog.h"

#include "app/src/messages/messages.h"
#include "app/src/platform/file_replace.h"
#include "app/src/platform/read_file.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/base64.h"

#include <string>

namespace vesmar_app::transfers {
namespace {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

// A base64 text longer than this cannot decode to a file within the limit.
constexpr std::size_t kMaxContentText = kMaxDialogFileBytes / 3 * 4 + 4;

// Null covers both a missing key and a value that is not an object, so callers need no check
// first. The pointer leads into the given object and must not outlive it.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Callers test is_string() first, since get_ref throws on another type. The view borrows the
// value's characters.
std::string_view text_of(const Json& value) {
    const auto& text = value.get_ref<const Json::string_t&>();
    return {text.data(), text.size()};
}

platform::DialogRequest request_for(platform::DialogRequest::Kind kind, const Json& request) {
    const Json* file_kind = member(request, "kind");
    platform::DialogRequest dialog;
    dialog.kind = kind;
    dialog.filters.push_back(
        dialog_filter(file_kind != nullptr && file_kind->is_string() ? text_of(*file_kind) : ""));
    return dialog;
}

Result<Json> save(platform::FileDialogs& dialogs, platform::FileSystem& files, const Json& request) {
    platform::DialogRequest dialog = request_for(platform::DialogRequest::Kind::SaveFile, request);
    const Json* name = member(request, "name");
    if (name == nullptr || !name->is_string()) {
        return fail(messages::kInvalidFileName);
    }
    dialog.default_name = std::string(text_of(*name));
    const auto target = dialogs.ask(dialog);
    if (!target) {
        return flag_reply("cancelled");
    }
    // Checked only after the user has chosen, so a cancelled save reports the cancellation even
    // when its content is bad.
    const Json* content = member(request, "content");
    if (content == nullptr || !content->is_string()) {
        return fail(messages::kInvalidFile);
    }
    const std::string_view text = text_of(*content);
    if (text.size() > kMaxContentText) {
        return fail(messages::kFileTooLarge);
    }
    // The longest text let through, 42,666,668 characters, stands for 32,000,001 bytes when it has
    // no padding, one over the limit. The extra byte allowed here leaves that case to the size
    // test below, which answers "too large" and not "invalid".
    auto bytes = vesmar_core::decode_base64_secure(text, kMaxDialogFileBytes + 1);
    if (!bytes) {
        return fail(messages::kInvalidFile);
    }
    if (bytes->size() > kMaxDialogFileBytes) {
        return fail(messages::kFileTooLarge);
    }
    const std::span<const char> written(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!platform::replace_file(files, *target, written)) {
        return fail(messages::kFileNotSaved);
    }
    return flag_reply("saved");
}

Result<Json> read(platform::FileDialogs& dialogs, platform::FileSystem& files, const Json& request) {
    const auto path = dialogs.ask(request_for(platform::DialogRequest::Kind::OpenFile, request));
    if (!path) {
        return flag_reply("cancelled");
    }
    // A link is never followed, and only a plain file is read: a pipe or a device would block the
    // thread or never end.
    auto bytes = platform::read_secret_file(files, *path, kMaxDialogFileBytes);
    if (!bytes) {
        switch (bytes.error()) {
        case platform::FileError::NotPlain:
        case platform::FileError::TooLarge:
            return fail(messages::kChooseSmallerFile);
        case platform::FileError::Grew:
            return fail(messages::kFileTooLarge);
        default:
            break;
        }
        return fail(messages::kFileNotRead);
    }
    Json reply = Json::object();
    reply["content"] = vesmar_core::encode_base64_secure(bytes->span());
    return reply;
}

} // namespace

Json flag_reply(std::string_view key) {
    Json reply = Json::object();
    reply[Json::string_t(key)] = true;
    return reply;
}

platform::FileFilter dialog_filter(std::string_view kind) {
    if (kind == "excel") {
        return {"Excel", {"*.xlsx"}};
    }
    if (kind == "image") {
        return {"Afbeeldingen", {"*.png", "*.jpg", "*.jpeg", "*.webp"}};
    }
    return {"Vesmar-back-up", {"*.json"}};
}

Result<Json> dialog(platform::FileDialogs& dialogs, platform::FileSystem& files, const Json& request) {
    const Json* operation = member(request, "operation");
    // Only the exact text "save" can write. A missing, misspelt or non-text operation ends in a
    // read, so a malformed request replaces no file.
    if (operation != nullptr && operation->is_string() && text_of(*operation) == "save") {
        return save(dialogs, files, request);
    }
    return read(dialogs, files, request);
}

} // namespace vesmar_app::transfers
