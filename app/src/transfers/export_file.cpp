#include "app/src/credentials/archives.h"
#include "app/src/excel/export.h"
#include "app/src/messages/messages.h"
#include "app/src/record/hold.h"
#include "app/src/record/record.h"
#include "app/src/runtime/runtime.h"
#include "app/src/runtime/timestamps.h"
#include "app/src/sessions/sessions.h"
#include "app/src/transfers/dialog.h"
#include "app/src/transfers/picking.h"
#include "app/src/transfers/transfers.h"
#include "vesmar-core/src/formats/base64.h"

#include <span>

namespace vesmar_app::transfers {
namespace {

using vesmar_core::Envelope;
using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::SecretBytes;
using vesmar_core::Session;

constexpr std::size_t kMaxExportBytes = 32'000'000;

// The backup file's bytes. The envelope's writer reserves its whole size up front, so the one buffer
// wiped here is the only one that held the text.
SecretBytes backup_bytes(const Envelope& envelope) {
    std::string text = envelope.pretty();
    SecretBytes bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    vesmar_core::wipe(text);
    return bytes;
}

// The readable workbook of the items outside the bin, in their order.
Result<SecretBytes> spreadsheet_bytes(const Json& items) {
    Json kept = Json::array();
    for (const auto& item : items) {
        if (!item.contains("deletedAt")) {
            kept.push_back(item);
        }
    }
    return excel::export_items(kept);
}

struct Request {
    std::string session_id;
    std::string kind;
    std::optional<std::uint64_t> archive_index;
    std::optional<vesmar_core::SecretText> archive_password;
};

// The copy at `index` is now in a file of the user's: it stops counting towards the limit of copies,
// so that saving them, as the limit's text advises, lets the next settlement or restore go ahead. The
// file is written whatever becomes of the mark; a mark that cannot be written is made by the next save
// of the same copy.
void mark_saved(const Parts& parts, std::uint64_t index, const Json& exported) {
    (void)change_record(parts.home, [&](Record& stored) -> Result<bool> {
        if (!stored.archives.is_array() || index >= stored.archives.size()) {
            return false;
        }
        Json& element = stored.archives.at(static_cast<std::size_t>(index));
        // The storage lock held since the copy was read keeps every other writer of the copies away; the
        // page's own save writes them back as stored. Still, only the very copy that was saved is marked.
        if (element != exported || !element.is_object() || credentials::saved_to_file(element)) {
            return false;
        }
        element[credentials::kSavedKey] = true;
        return true;
    });
}

Result<Json> export_work(const Parts& parts, const Request& request) {
    if (request.kind != "backup" && request.kind != "excel") {
        return fail(messages::kUnknownExportKind);
    }
    const auto storage = take_storage_lock(parts.storage_lock);
    if (!storage) {
        return fail(messages::kWaitForUpdate);
    }
    auto record = read_record(parts.home);
    if (!record) {
        return std::unexpected(record.error());
    }
    const Json* element = nullptr;
    if (request.archive_index) {
        if (!record->archives.is_array() || *request.archive_index >= record->archives.size()) {
            return fail(messages::kNoSuchReserveCopy);
        }
        element = &record->archives.at(static_cast<std::size_t>(*request.archive_index));
        auto reachable =
            with_session(parts.sessions, request.session_id, [&](const Session& session) -> Result<bool> {
                if (!record->envelope) {
                    return fail(messages::kVaultEmpty);
                }
                if (auto opened = session.open(*record->envelope); !opened) {
                    return std::unexpected(opened.error());
                }
                return credentials::open_archive(session, *element).has_value();
            });
        if (!reachable) {
            return std::unexpected(reachable.error());
        }
        if (!*reachable && !request.archive_password) {
            return flag_reply("needsArchivePassword");
        }
    }
    auto bytes =
        with_session(parts.sessions, request.session_id, [&](const Session& session) -> Result<SecretBytes> {
            if (!record->envelope) {
                return fail(messages::kVaultEmpty);
            }
            auto opened = session.open(*record->envelope);
            if (!opened) {
                return std::unexpected(opened.error());
            }
            if (request.kind == "excel") {
                if (element != nullptr) {
                    return fail(messages::kInvalidExport);
                }
                return spreadsheet_bytes(*opened);
            }
            if (element == nullptr) {
                return backup_bytes(*record->envelope);
            }
            auto copy = credentials::archive_with_password(session, *element, request.archive_password);
            if (!copy) {
                return std::unexpected(copy.error());
            }
            return backup_bytes(*copy);
        });
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    if (bytes->size() > kMaxExportBytes) {
        return fail(messages::kExportTooLarge);
    }
    if (auto open = with_session(parts.sessions, request.session_id,
                                 [](const Session&) -> vesmar_core::Status { return {}; });
        !open) {
        return std::unexpected(open.error());
    }
    const Picking picking(parts.picking);
    Json save = Json::object();
    save["operation"] = "save";
    save["kind"] = request.kind;
    const std::string stamp = timestamps::export_stamp(parts.clock);
    save["name"] = request.kind == "excel" ? spreadsheet_file_name(stamp)
                                           : backup_file_name(stamp, request.archive_index);
    save["content"] = vesmar_core::encode_base64_secure(bytes->span());
    bytes->clear();
    auto answer = dialog(parts.dialogs, parts.home.files, save);
    if (answer && element != nullptr && answer->value("saved", false)) {
        mark_saved(parts, *request.archive_index, *element);
    }
    return answer;
}

} // namespace

std::string spreadsheet_file_name(std::string_view stamp) {
    return "Vesmar-" + std::string(stamp) + ".xlsx";
}

std::string backup_file_name(std::string_view stamp, std::optional<std::uint64_t> archive_index) {
    std::string name = "Vesmar-";
    name += stamp;
    if (archive_index) {
        name += "-reserve-" + std::to_string(*archive_index + 1);
    }
    return name + ".vesmar.json";
}

Result<Json> export_file(const Parts& parts, std::string session_id, std::string kind,
                         std::optional<std::uint64_t> archive_index,
                         std::optional<vesmar_core::SecretText> archive_password) {
    Request request{std::move(session_id), std::move(kind), archive_index, std::move(archive_password)};
    return await_blocking(parts.runtime, messages::kExportFailed,
                          [&parts, &request] { return export_work(parts, request); });
}

} // namespace vesmar_app::transfers
