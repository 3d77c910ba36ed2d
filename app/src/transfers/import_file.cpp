/*
 * Lets the user pick a backup or a workbook and turns its bytes into a JSON reply, with the work
 * run through the blocking pool. The storage lock is taken first and held to the end, also while
 * the dialog is open. The file then passes from the dialog's base64 text through decoding and a
 * size test to the reader for its kind. A workbook needs an open session throughout, and either
 * kind is refused if the lock epoch moved while the user was choosing.
 */
#include "app/src/excel/import.h"
#include "app/src/messages/messages.h"
#include "app/src/record/hold.h"
#include "app/src/runtime/runtime.h"
#include "app/src/sessions/sessions.h"
#include "app/src/transfers/dialog.h"
#include "app/src/transfers/picking.h"
#include "app/src/transfers/transfers.h"
#include "vesmar-core/src/formats/base64.h"

namespace vesmar_app::transfers {
namespace {

using vesmar_core::Envelope;
using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Session;

constexpr std::size_t kMaxBackupBytes = 32'000'000;
constexpr std::size_t kMaxSpreadsheetBytes = 8'000'000;

// The callback does nothing, so the result is just with_session's own verdict. It holds for that
// moment only, which is why callers ask again after slow work.
vesmar_core::Status session_open(const Parts& parts, const std::string& session_id) {
    return with_session(parts.sessions, session_id, [](const Session&) -> vesmar_core::Status { return {}; });
}

Result<Json> backup_reply(std::span<const std::uint8_t> bytes) {
    auto envelope =
        Envelope::from_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!envelope) {
        return fail(messages::kNotABackup);
    }
    // Text that parses as an envelope can still be refused here, with the validator's own error
    // instead of the general one above.
    if (auto valid = envelope->validate(); !valid) {
        return std::unexpected(valid.error());
    }
    Json answer = Json::object();
    answer["envelope"] = envelope->to_value();
    return answer;
}

// The session is tested before and after the workbook is read, never held while it is: reading a large
// workbook must not keep every other command from the session table.
Result<Json> spreadsheet_reply(const Parts& parts, const std::string& session_id,
                               std::span<const std::uint8_t> bytes) {
    if (auto open = session_open(parts, session_id); !open) {
        return std::unexpected(open.error());
    }
    auto items = excel::import_items(bytes, parts.clock);
    if (!items) {
        return std::unexpected(items.error());
    }
    // The session may have closed during the parsing; the items are then dropped and not handed
    // out.
    if (auto open = session_open(parts, session_id); !open) {
        return std::unexpected(open.error());
    }
    Json answer = Json::object();
    answer["entries"] = std::move(*items);
    return answer;
}

Result<Json> import_work(const Parts& parts, const std::string& kind,
                         const std::optional<std::string>& session_id) {
    if (kind != "backup" && kind != "excel") {
        return fail(messages::kUnknownImportKind);
    }
    const bool spreadsheet = kind == "excel";
    const auto storage = take_storage_lock(parts.storage_lock);
    if (!storage) {
        return fail(messages::kWaitForUpdate);
    }
    // Must be read before the dialog opens: if it is 4 here and 5 afterwards, a lock came in
    // between and the chosen file is refused.
    const std::uint64_t epoch = parts.sessions.lock_epoch.load();
    // A backup is read without a session: it may belong to a vault this device never opened.
    if (spreadsheet) {
        if (!session_id) {
            return fail(messages::kOpenVaultFirst);
        }
        if (auto open = session_open(parts, *session_id); !open) {
            return std::unexpected(open.error());
        }
    }
    Json reply;
    {
        // The inner block ends this mark once the dialog call returns, before the decoding and
        // parsing.
        const Picking picking(parts.picking);
        Json read = Json::object();
        read["operation"] = "read";
        read["kind"] = kind;
        auto answer = dialog(parts.dialogs, parts.home.files, read);
        if (!answer) {
            return answer;
        }
        reply = std::move(*answer);
    }
    // Tested before the epoch, so a cancelled dialog stays a plain cancellation even if a lock
    // happened meanwhile.
    if (reply.contains("cancelled")) {
        return reply;
    }
    if (parts.sessions.lock_epoch.load() != epoch) {
        return fail(messages::kLockedDuringDialog);
    }
    const auto content = reply.find("content");
    if (content == reply.end() || !content->is_string()) {
        return fail(messages::kFileNotRead);
    }
    const std::size_t limit = spreadsheet ? kMaxSpreadsheetBytes : kMaxBackupBytes;
    const auto& text = content->get_ref<const Json::string_t&>();
    // Both kinds decode up to the larger limit, so a workbook of 9,000,000 bytes gets past this
    // step and is then reported as too large, not as unreadable.
    auto bytes =
        vesmar_core::decode_base64_secure(std::string_view(text.data(), text.size()), kMaxBackupBytes + 1);
    // Drops the base64 text before the parsing starts. From here on `content` and `text` dangle
    // and must not be used.
    reply = Json();
    if (!bytes) {
        return fail(messages::kFileNotRead);
    }
    if (bytes->size() > limit) {
        return fail(messages::kImportTooLarge);
    }
    return spreadsheet ? spreadsheet_reply(parts, *session_id, bytes->span()) : backup_reply(bytes->span());
}

} // namespace

Result<Json> import_file(const Parts& parts, std::string kind, std::optional<std::string> session_id) {
    return await_blocking(parts.runtime, messages::kImportFailed,
                          [&parts, &kind, &session_id] { return import_work(parts, kind, session_id); });
}

} // namespace vesmar_app::transfers
