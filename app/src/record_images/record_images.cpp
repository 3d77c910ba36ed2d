#include "app/src/record_images/record_images.h"

#include "app/src/messages/messages.h"
#include "app/src/record/hold.h"
#include "app/src/record_images/normalize.h"
#include "app/src/runtime/runtime.h"
#include "app/src/sessions/sessions.h"
#include "app/src/transfers/dialog.h"
#include "app/src/transfers/picking.h"
#include "vesmar-core/src/formats/base64.h"

namespace vesmar_app::record_images {
namespace {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Session;
using vesmar_core::Status;

// The picture's file bytes, out of the dialog's reply; the reply's text is dropped on the way.
Result<vesmar_core::SecretBytes> file_bytes(Json reply) {
    const auto content = reply.find("content");
    if (content == reply.end() || !content->is_string()) {
        return fail(messages::kPictureNotRead);
    }
    const auto& text = content->get_ref<const Json::string_t&>();
    auto bytes = vesmar_core::decode_base64_secure(std::string_view(text.data(), text.size()),
                                                   transfers::kMaxDialogFileBytes);
    if (!bytes) {
        return fail(messages::kPictureNotRead);
    }
    return bytes;
}

Result<Json> choose_work(const Parts& parts, const std::string& session_id) {
    const std::uint64_t epoch = parts.sessions.lock_epoch.load();
    if (auto open = with_session(parts.sessions, session_id, [](const Session&) -> Status { return {}; });
        !open) {
        return std::unexpected(open.error());
    }
    // Held to the end, decoding and encoding included: a sync or another dialog waits for the answer.
    const auto storage = take_storage_lock(parts.storage_lock);
    if (!storage) {
        return fail(messages::kWaitAMoment);
    }
    const transfers::Picking picking(parts.picking);
    Json read = Json::object();
    read["operation"] = "read";
    read["kind"] = "image";
    auto reply = transfers::dialog(parts.dialogs, parts.files, read);
    if (!reply) {
        return std::unexpected(reply.error());
    }
    if (reply->contains("cancelled")) {
        return reply;
    }
    auto bytes = file_bytes(std::move(*reply));
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    auto picture = normalize(bytes->span());
    bytes->clear();
    if (!picture) {
        return std::unexpected(picture.error());
    }
    // A lock while the dialog was open also ended the session; the epoch is looked at first so that
    // the answer says the vault was locked meanwhile, and again under the table for a lock just now.
    const auto unmoved = [&]() -> Status {
        if (parts.sessions.lock_epoch.load() != epoch) {
            return fail(messages::kLockedMeanwhile);
        }
        return {};
    };
    if (auto same = unmoved(); !same) {
        return std::unexpected(same.error());
    }
    if (auto same = with_session(parts.sessions, session_id, [&](const Session&) { return unmoved(); });
        !same) {
        return std::unexpected(same.error());
    }
    Json answer = Json::object();
    answer["image"] = std::move(*picture);
    return answer;
}

} // namespace

Result<Json> choose_record_image(const Parts& parts, std::string session_id) {
    return await_blocking(parts.runtime, messages::kRecordImageFailed,
                          [&parts, &session_id] { return choose_work(parts, session_id); });
}

} // namespace vesmar_app::record_images
