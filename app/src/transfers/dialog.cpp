#include "app/src/transfers/dialog.h"

#include "app/src/messages.h"
#include "app/src/platform/file_replace.h"
#include "vesmar-core/src/base64.h"
#include "vesmar-core/src/secret.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vesmar_app::transfers {
namespace {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::SecretBytes;

// A base64 text longer than this cannot decode to a file within the limit.
constexpr std::size_t kMaxContentText = kMaxDialogFileBytes / 3 * 4 + 4;

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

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

Result<Json> save(platform::FileDialogs& dialogs, const Json& request) {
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
    const Json* content = member(request, "content");
    if (content == nullptr || !content->is_string()) {
        return fail(messages::kInvalidFile);
    }
    const std::string_view text = text_of(*content);
    if (text.size() > kMaxContentText) {
        return fail(messages::kFileTooLarge);
    }
    auto bytes = vesmar_core::decode_base64_secure(text, kMaxDialogFileBytes + 1);
    if (!bytes) {
        return fail(messages::kInvalidFile);
    }
    if (bytes->size() > kMaxDialogFileBytes) {
        return fail(messages::kFileTooLarge);
    }
    const std::span<const char> written(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!platform::replace_file(*target, written)) {
        return fail(messages::kFileNotSaved);
    }
    return flag_reply("saved");
}

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// At most `limit` + 1 bytes, so that a file that grew past the limit after its size was looked at is
// still told apart. The buffer starts at the size the file had and grows only if it grew.
Result<SecretBytes> read_bounded(int fd, std::size_t expected, std::size_t limit) {
    SecretBytes buffer(std::min(expected, limit) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == buffer.size()) {
            if (buffer.size() > limit) {
                break;
            }
            SecretBytes larger(std::min(buffer.size() * 2, limit + 1));
            std::copy_n(buffer.data(), filled, larger.data());
            buffer = std::move(larger);
        }
        const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(messages::kFileNotRead);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    buffer.truncate(filled);
    return buffer;
}

Result<Json> read(platform::FileDialogs& dialogs, const Json& request) {
    const auto path = dialogs.ask(request_for(platform::DialogRequest::Kind::OpenFile, request));
    if (!path) {
        return flag_reply("cancelled");
    }
    std::error_code error;
    const auto status = std::filesystem::symlink_status(*path, error);
    if (error || status.type() == std::filesystem::file_type::not_found) {
        return fail(messages::kFileNotRead);
    }
    // A link is never followed, and only a plain file is read: a pipe or a device would block the
    // thread or never end.
    if (status.type() != std::filesystem::file_type::regular) {
        return fail(messages::kChooseSmallerFile);
    }
    const auto size = std::filesystem::file_size(*path, error);
    if (error) {
        return fail(messages::kFileNotRead);
    }
    if (size > kMaxDialogFileBytes) {
        return fail(messages::kChooseSmallerFile);
    }
    SecretBytes bytes;
    {
        // The name may have been replaced by a link or something else since it was looked at.
        const Descriptor file(::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (file.get() < 0 || ::fstat(file.get(), &opened) != 0) {
            return fail(messages::kFileNotRead);
        }
        if (!S_ISREG(opened.st_mode)) {
            return fail(messages::kChooseSmallerFile);
        }
        auto content = read_bounded(file.get(), static_cast<std::size_t>(size), kMaxDialogFileBytes);
        if (!content) {
            return std::unexpected(content.error());
        }
        bytes = std::move(*content);
    }
    if (bytes.size() > kMaxDialogFileBytes) {
        return fail(messages::kFileTooLarge);
    }
    Json reply = Json::object();
    reply["content"] = vesmar_core::encode_base64_secure(bytes.span());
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

Result<Json> dialog(platform::FileDialogs& dialogs, const Json& request) {
    const Json* operation = member(request, "operation");
    if (operation != nullptr && operation->is_string() && text_of(*operation) == "save") {
        return save(dialogs, request);
    }
    return read(dialogs, request);
}

} // namespace vesmar_app::transfers
