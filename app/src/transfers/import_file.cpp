#include "app/src/app.h"
#include "app/src/messages.h"
#include "app/src/record/hold.h"
#include "app/src/runtime.h"
#include "app/src/transfers/backups.h"
#include "app/src/transfers/dialog.h"
#include "app/src/transfers/picking.h"
#include "vesmar-core/src/base64.h"

namespace vesmar_app::transfers {
namespace {

using vesmar_core::Envelope;
using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

constexpr std::size_t kMaxBackupBytes = 32'000'000;

Result<Json> import_work(App& app, const std::string& kind) {
    if (kind != "backup" && kind != "excel") {
        return fail(messages::kUnknownImportKind);
    }
    // Spreadsheets are not offered by this edition yet.
    if (kind == "excel") {
        return fail(messages::kImportFailed);
    }
    const auto storage = take_storage_lock(app.drive_access.storage_lock);
    if (!storage) {
        return fail(messages::kWaitForUpdate);
    }
    const std::uint64_t epoch = app.sessions.lock_epoch.load();
    Json reply;
    {
        const Picking picking(app.drive_access.picking);
        Json read = Json::object();
        read["operation"] = "read";
        read["kind"] = kind;
        auto answer = dialog(app.platform.dialogs, read);
        if (!answer) {
            return answer;
        }
        reply = std::move(*answer);
    }
    if (reply.contains("cancelled")) {
        return reply;
    }
    if (app.sessions.lock_epoch.load() != epoch) {
        return fail(messages::kLockedDuringDialog);
    }
    const auto content = reply.find("content");
    if (content == reply.end() || !content->is_string()) {
        return fail(messages::kFileNotRead);
    }
    const auto& text = content->get_ref<const Json::string_t&>();
    auto bytes =
        vesmar_core::decode_base64_secure(std::string_view(text.data(), text.size()), kMaxBackupBytes + 1);
    reply = Json();
    if (!bytes) {
        return fail(messages::kFileNotRead);
    }
    if (bytes->size() > kMaxBackupBytes) {
        return fail(messages::kImportTooLarge);
    }
    auto envelope =
        Envelope::from_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!envelope) {
        return fail(messages::kNotABackup);
    }
    if (auto valid = envelope->validate(); !valid) {
        return std::unexpected(valid.error());
    }
    Json answer = Json::object();
    answer["envelope"] = envelope->to_value();
    return answer;
}

} // namespace

Result<Json> import_file(App& app, std::string kind, std::optional<std::string>) {
    // A backup is read without a session: it may belong to a vault this device never opened.
    return await_blocking(app.runtime, messages::kImportFailed,
                          [&app, &kind] { return import_work(app, kind); });
}

} // namespace vesmar_app::transfers
