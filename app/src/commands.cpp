/*
 * Turns a command name and its JSON arguments into a host call and a reply. dispatch_command looks
 * the name up in kCommands, takes over the arguments and the responder, and runs the command at
 * once or as a runtime task, as its row says. run_guarded calls the row's function, which decodes
 * what arguments it needs one by one, stops at a failed one, and otherwise calls the service
 * behind it. The reply overloads bring the differing results into one Reply, either JSON text or
 * an error message.
 */
#include "app/src/commands.h"

#include "app/src/app.h"
#include "app/src/app_info.h"
#include "app/src/biometric.h"
#include "app/src/clipboard.h"
#include "app/src/command_args.h"
#include "app/src/credentials.h"
#include "app/src/desktop.h"
#include "app/src/drafts.h"
#include "app/src/drive/drive.h"
#include "app/src/former_pairing.h"
#include "app/src/interface_language.h"
#include "app/src/print_page.h"
#include "app/src/record.h"
#include "app/src/record_images.h"
#include "app/src/service_icons.h"
#include "app/src/sessions.h"
#include "app/src/transfers.h"
#include "app/src/vault_commands.h"

#include <array>

namespace vesmar_app {
namespace {

using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Status;

// Replies. A value that cannot be written as JSON turns into the bridge's own error.

constexpr std::string_view kReplyNotJson = "the reply could not be written as JSON";

// The text is moved out of the local result. A failed dump gives the fixed error message, without
// the value that caused it.
Reply reply(const Json& value) {
    auto text = vesmar_core::dump_compact(value);
    if (!text) {
        return vesmar_core::fail(kReplyNotJson);
    }
    return std::move(*text);
}

Reply reply(const Result<Json>& value) {
    if (!value) {
        return std::unexpected(value.error());
    }
    return reply(*value);
}

// A Status carries no value, so success is sent as the JSON literal null and the receiver still
// gets a reply it can parse.
Reply reply(const Status& status) {
    if (!status) {
        return std::unexpected(status.error());
    }
    return JsonText("null");
}

// An envelope travels in its own member order, the canonical byte form.
Reply reply(const Result<vesmar_core::Envelope>& envelope) {
    if (!envelope) {
        return std::unexpected(envelope.error());
    }
    const std::string text = envelope->compact();
    return JsonText(text.data(), text.size());
}

// Unlike an envelope, a record can fail twice: when it was produced, and when its compact text is
// written, which gives the same error as an unwritable Json value.
Reply reply(const Result<Record>& record) {
    if (!record) {
        return std::unexpected(record.error());
    }
    auto text = record->compact();
    if (!text) {
        return vesmar_core::fail(kReplyNotJson);
    }
    return std::move(*text);
}

// Carries the message of a failed decode over to Reply, whatever type T the decode would have
// given. Call it only after testing for failure, since error() on a Result that holds a value is
// undefined.
template <class T> std::unexpected<vesmar_core::Message> error(const Result<T>& failed) {
    return std::unexpected(failed.error());
}

// Small host services

Reply run_app_info(App& app, const Args&) {
    return reply(app_info(app));
}

Reply run_device_status(App&, const Args&) {
    return reply(device_status());
}

Reply run_print_page(App& app, const Args&) {
    return reply(print_page(app));
}

Reply run_set_interface_language(App& app, const Args& args) {
    auto language = args.string("language");
    if (!language) {
        return error(language);
    }
    return reply(interface_language::set_interface_language(app, *language));
}

// Sessions and the vault

Reply run_touch_session(App& app, const Args&) {
    // touch_session's outcome is not looked at; a default Status counts as success and makes the
    // reply null.
    touch_session(app.sessions);
    return reply(Status{});
}

Reply run_read_record(App& app, const Args&) {
    return reply(read_record(app));
}

Reply run_write_record(App& app, const Args& args) {
    auto record = args.record("record");
    if (!record) {
        return error(record);
    }
    // Two layers are unwrapped here: the Result says whether the argument could be decoded, the
    // optional inside it whether there is a value. The inner one goes on to write_record as it is,
    // so an empty optional is not an error at this point.
    auto expected = args.optional_string("expectedData");
    if (!expected) {
        return error(expected);
    }
    return reply(write_record(app, *record, *expected));
}

Reply run_create_vault(App& app, const Args& args) {
    auto passphrase = args.secret("passphrase");
    if (!passphrase) {
        return error(passphrase);
    }
    return reply(create_vault(app, std::move(*passphrase)));
}

Reply run_unlock_vault(App& app, const Args& args) {
    // The envelope is decoded before the passphrase, so when both are bad the caller hears about
    // the envelope.
    auto raw = args.envelope("raw");
    if (!raw) {
        return error(raw);
    }
    auto passphrase = args.secret("passphrase");
    if (!passphrase) {
        return error(passphrase);
    }
    return reply(unlock_vault(app, std::move(*raw), std::move(*passphrase)));
}

Reply run_open_with_key(App& app, const Args& args) {
    auto session_id = args.string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    auto raw = args.envelope("raw");
    if (!raw) {
        return error(raw);
    }
    return reply(open_with_key(app, *session_id, *raw));
}

Reply run_encrypt_entries(App& app, const Args& args) {
    auto session_id = args.string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    auto kdf = args.kdf("kdf");
    if (!kdf) {
        return error(kdf);
    }
    // `entries` is taken as a JSON value without a check of its shape here; that is left to
    // encrypt_entries. `base` may be an empty optional.
    auto entries = args.any("entries");
    if (!entries) {
        return error(entries);
    }
    auto base = args.optional_envelope("base");
    if (!base) {
        return error(base);
    }
    return reply(encrypt_entries(app, *session_id, *kdf, *entries, *base));
}

Reply run_lock_sessions(App& app, const Args& args) {
    // `pendingDraft` is any JSON value, so decoding it cannot fail: locking always goes ahead.
    auto pending_draft = args.optional_any("pendingDraft");
    // A decode failure would be treated as no draft, so lock_sessions is reached either way.
    lock_sessions(app, pending_draft ? *pending_draft : std::nullopt);
    return reply(Status{});
}

Reply run_copy_sensitive(App& app, const Args& args) {
    auto session_id = args.string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    auto value = args.secret("value");
    if (!value) {
        return error(value);
    }
    // This command is a task because copy_sensitive blocks until the main thread has answered; run
    // on that thread, it could end up waiting for itself.
    return reply(clipboard::copy_sensitive(app, std::move(*session_id), std::move(*value)));
}

Reply run_desktop_resume(App& app, const Args& args) {
    auto session_id = args.optional_string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    return reply(desktop::desktop_resume(app, *session_id));
}

Reply run_privacy_ready(App& app, const Args& args) {
    auto session_id = args.optional_string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    // Decoded for its type only; it changes nothing.
    if (auto animate = args.optional_boolean("animate"); !animate) {
        return error(animate);
    }
    return reply(privacy_ready(app.sessions, *session_id));
}

// Quick unlock and the former pairing: decoded, then refused.

Reply run_biometric_status(App&, const Args&) {
    return reply(biometric::biometric_status());
}

Reply run_unlock_biometric(App&, const Args&) {
    return reply(biometric::unavailable());
}

// Serves both enable_biometric and disable_biometric. The session id must decode before the
// refusal, so a malformed call gets a decoding error instead.
Reply run_biometric_switch(App&, const Args& args) {
    if (auto session_id = args.string("sessionId"); !session_id) {
        return error(session_id);
    }
    return reply(biometric::unavailable());
}

Reply run_connect_device(App&, const Args& args) {
    if (auto code = args.string("code"); !code) {
        return error(code);
    }
    return reply(former_pairing_off());
}

Reply run_create_pairing_qr(App&, const Args& args) {
    if (auto session_id = args.optional_string("sessionId"); !session_id) {
        return error(session_id);
    }
    return reply(former_pairing_off());
}

Reply run_cloud_request(App&, const Args& args) {
    if (auto path = args.string("path"); !path) {
        return error(path);
    }
    if (auto method = args.string("method"); !method) {
        return error(method);
    }
    if (auto body = args.optional_any("body"); !body) {
        return error(body);
    }
    return reply(former_pairing_off());
}

// Editor drafts

Reply run_begin_draft(App& app, const Args& args) {
    auto session_id = args.string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    auto id = args.string("id");
    if (!id) {
        return error(id);
    }
    auto snapshot = args.any("snapshot");
    if (!snapshot) {
        return error(snapshot);
    }
    return reply(drafts::begin_draft(app, *session_id, *id, *snapshot));
}

Reply run_save_draft(App& app, const Args& args) {
    auto session_id = args.string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    auto id = args.string("id");
    if (!id) {
        return error(id);
    }
    auto revision = args.u64("revision");
    if (!revision) {
        return error(revision);
    }
    auto snapshot = args.any("snapshot");
    if (!snapshot) {
        return error(snapshot);
    }
    return reply(drafts::save_draft(app, *session_id, *id, *revision, *snapshot));
}

Reply run_read_draft(App& app, const Args& args) {
    auto session_id = args.string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    return reply(drafts::read_draft(app, *session_id));
}

Reply run_clear_draft(App& app, const Args& args) {
    auto session_id = args.string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    auto id = args.string("id");
    if (!id) {
        return error(id);
    }
    return reply(drafts::clear_draft(app, *session_id, *id));
}

// Takes a draft id but no session id, unlike clear_draft, so it can be called without one.
Reply run_discard_draft(App& app, const Args& args) {
    auto id = args.string("id");
    if (!id) {
        return error(id);
    }
    return reply(drafts::discard_draft(app, *id));
}

// Folder synchronisation

Reply run_drive_status(App& app, const Args&) {
    return reply(drive::drive_status(app));
}

// `canPull` must decode as a boolean, while `choice` may be an empty optional and is passed on as
// such.
Reply run_drive_sync(App& app, const Args& args) {
    auto session_id = args.string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    auto can_pull = args.boolean("canPull");
    if (!can_pull) {
        return error(can_pull);
    }
    auto choice = args.optional_string("choice");
    if (!choice) {
        return error(choice);
    }
    return reply(drive::drive_sync(app, std::move(*session_id), *can_pull, std::move(*choice)));
}

Reply run_drive_preview(App& app, const Args&) {
    return reply(drive::drive_preview(app));
}

Reply run_drive_devices(App& app, const Args& args) {
    auto session_id = args.string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    return reply(drive::drive_devices(app, std::move(*session_id)));
}

Reply run_choose_drive_folder(App& app, const Args&) {
    return reply(drive::choose_drive_folder(app));
}

Reply run_disconnect_drive_folder(App& app, const Args&) {
    return reply(drive::disconnect_drive_folder(app));
}

// Backups, spreadsheets, pictures and credential changes

Reply run_export_file(App& app, const Args& args) {
    auto session_id = args.string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    auto kind = args.string("kind");
    if (!kind) {
        return error(kind);
    }
    // The index and the password are passed on whatever the kind is; no combination of them is
    // checked here.
    auto archive_index = args.optional_unsigned("archiveIndex");
    if (!archive_index) {
        return error(archive_index);
    }
    auto archive_password = args.optional_secret("archivePassword");
    if (!archive_password) {
        return error(archive_password);
    }
    return reply(transfers::export_file(app, std::move(*session_id), std::move(*kind), *archive_index,
                                        std::move(*archive_password)));
}

Reply run_import_file(App& app, const Args& args) {
    auto kind = args.string("kind");
    if (!kind) {
        return error(kind);
    }
    auto session_id = args.optional_string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    return reply(transfers::import_file(app, std::move(*kind), std::move(*session_id)));
}

Reply run_restore_backup(App& app, const Args& args) {
    auto session_id = args.string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    auto raw = args.envelope("raw");
    if (!raw) {
        return error(raw);
    }
    auto expected = args.optional_string("expectedData");
    if (!expected) {
        return error(expected);
    }
    return reply(
        transfers::restore_backup(app, std::move(*session_id), std::move(*raw), std::move(*expected)));
}

Reply run_choose_record_image(App& app, const Args& args) {
    auto session_id = args.string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    return reply(record_images::choose_record_image(app, std::move(*session_id)));
}

// Fills the request field by field while decoding. An early return destroys the half-filled
// request together with the secrets already stored in it, so prepare_credentials is reached only
// when all six arguments have decoded.
Reply run_prepare_credentials(App& app, const Args& args) {
    credentials::PrepareRequest request;
    auto mode = args.string("mode");
    if (!mode) {
        return error(mode);
    }
    request.mode = std::move(*mode);
    auto session_id = args.optional_string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    request.session_id = std::move(*session_id);
    auto expected = args.string("expectedData");
    if (!expected) {
        return error(expected);
    }
    request.expected_data = std::move(*expected);
    // Each key is paired with a pointer to the request member it fills. The three members share
    // one type, so a swapped pair would compile and put a secret in the wrong place. The list
    // order is also the decoding order: with newPassphrase and recoveryKey both bad, the error is
    // the one for newPassphrase.
    for (auto [key, target] :
         {std::pair{"passphrase", &request.passphrase}, std::pair{"newPassphrase", &request.new_passphrase},
          std::pair{"recoveryKey", &request.recovery_key}}) {
        auto secret = args.secret(key);
        if (!secret) {
            return error(secret);
        }
        *target = std::move(*secret);
    }
    return reply(credentials::prepare_credentials(app, std::move(request)));
}

Reply run_commit_credentials(App& app, const Args& args) {
    auto ticket = args.string("ticket");
    if (!ticket) {
        return error(ticket);
    }
    auto confirmation = args.secret("confirmation");
    if (!confirmation) {
        return error(confirmation);
    }
    return reply(credentials::commit_credentials(app, std::move(*ticket), std::move(*confirmation)));
}

// Works on the session table alone, where the pending change lives. A ticket that matches nothing
// also gives null, since cancel_credentials reports success without a match.
Reply run_cancel_credentials(App& app, const Args& args) {
    auto ticket = args.string("ticket");
    if (!ticket) {
        return error(ticket);
    }
    return reply(credentials::cancel_credentials(app.sessions, *ticket));
}

// Service icons

Reply run_get_service_icon(App& app, const Args& args) {
    auto session_id = args.string("sessionId");
    if (!session_id) {
        return error(session_id);
    }
    auto host = args.string("host");
    if (!host) {
        return error(host);
    }
    return reply(service_icons::get_service_icon(app, std::move(*session_id), std::move(*host)));
}

Reply run_service_icon_status(App& app, const Args&) {
    return reply(service_icons::service_icon_status(app));
}

Reply run_set_service_icons(App& app, const Args& args) {
    auto enabled = args.boolean("enabled");
    if (!enabled) {
        return error(enabled);
    }
    return reply(service_icons::set_service_icons(app, *enabled));
}

// One table row: the CommandInfo that command_table publishes and the function behind it. The
// plain function pointer lets the row be constexpr, so a run function carries no state of its own
// and gets App and Args on each call.
struct Command {
    CommandInfo info;
    Reply (*run)(App&, const Args&);
};

// Short names for the table: Main runs inside dispatch_command on the caller's thread, Task is
// spawned on the runtime.
constexpr Runs kMain = Runs::Main;
constexpr Runs kTask = Runs::Task;

// The size is written out. A surplus row does not compile, but a missing one does and leaves an
// entry with a null function, so change the number with the rows. Names must be unique, because
// the lookup stops at the first match; functions may be shared, as the two biometric switches do.
// A kMain row holds up the dispatching thread until it is done, so a command that waits belongs
// under kTask.
constexpr std::array<Command, 43> kCommands = {{
    {{"app_info", kMain}, run_app_info},
    {{"device_status", kMain}, run_device_status},
    {{"print_page", kMain}, run_print_page},
    {{"set_interface_language", kMain}, run_set_interface_language},
    {{"touch_session", kMain}, run_touch_session},
    {{"read_record", kMain}, run_read_record},
    {{"write_record", kMain}, run_write_record},
    {{"create_vault", kTask}, run_create_vault},
    {{"unlock_vault", kTask}, run_unlock_vault},
    {{"open_with_key", kMain}, run_open_with_key},
    {{"encrypt_entries", kMain}, run_encrypt_entries},
    {{"lock_sessions", kMain}, run_lock_sessions},
    {{"copy_sensitive", kTask}, run_copy_sensitive},
    {{"desktop_resume", kMain}, run_desktop_resume},
    {{"privacy_ready", kTask}, run_privacy_ready},
    {{"biometric_status", kTask}, run_biometric_status},
    {{"unlock_biometric", kTask}, run_unlock_biometric},
    {{"enable_biometric", kTask}, run_biometric_switch},
    {{"disable_biometric", kTask}, run_biometric_switch},
    {{"connect_device", kTask}, run_connect_device},
    {{"create_pairing_qr", kTask}, run_create_pairing_qr},
    {{"cloud_request", kTask}, run_cloud_request},
    {{"begin_draft", kMain}, run_begin_draft},
    {{"save_draft", kMain}, run_save_draft},
    {{"read_draft", kMain}, run_read_draft},
    {{"clear_draft", kMain}, run_clear_draft},
    {{"discard_draft", kMain}, run_discard_draft},
    {{"drive_status", kMain}, run_drive_status},
    {{"drive_sync", kTask}, run_drive_sync},
    {{"drive_preview", kTask}, run_drive_preview},
    {{"drive_devices", kTask}, run_drive_devices},
    {{"choose_drive_folder", kTask}, run_choose_drive_folder},
    {{"disconnect_drive_folder", kTask}, run_disconnect_drive_folder},
    {{"export_file", kTask}, run_export_file},
    {{"import_file", kTask}, run_import_file},
    {{"restore_backup", kTask}, run_restore_backup},
    {{"choose_record_image", kTask}, run_choose_record_image},
    {{"prepare_credentials", kTask}, run_prepare_credentials},
    {{"commit_credentials", kTask}, run_commit_credentials},
    {{"cancel_credentials", kMain}, run_cancel_credentials},
    {{"get_service_icon", kTask}, run_get_service_icon},
    {{"service_icon_status", kMain}, run_service_icon_status},
    {{"set_service_icons", kMain}, run_set_service_icons},
}};

// Copies the public half of each row at compile time, in table order, so the published list cannot
// drift from kCommands and the function pointers stay inside this file.
constexpr std::array<CommandInfo, kCommands.size()> kCommandInfo = [] {
    std::array<CommandInfo, kCommands.size()> info{};
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        info[i] = kCommands[i].info;
    }
    return info;
}();

// No failure of one call may take the process or another call with it.
Reply run_guarded(App& app, const Command& command, const Json& args) {
    // Args is built inside the try block, so a throw while wrapping the arguments is caught as
    // well as one from the command. The message names the command but not the exception: a throw
    // in read_record gives "command `read_record` ended abnormally".
    try {
        return command.run(app, Args(command.info.name, args));
    } catch (...) {
        return vesmar_core::fail("command `" + std::string(command.info.name) + "` ended abnormally");
    }
}

} // namespace

// Returns whether the name was known, not whether the command succeeded; a failure travels through
// the responder. For an unknown name it returns false before anything is moved, so the caller can
// still use `args` and `respond`. After true, both have been moved from.
bool dispatch_command(App& app, std::string_view name, Json& args, Responder& respond) {
    const Command* command = nullptr;
    // The comparison is exact and case-sensitive, so Read_Record is unknown although read_record
    // is in the table.
    for (const auto& candidate : kCommands) {
        if (candidate.info.name == name) {
            command = &candidate;
            break;
        }
    }
    if (command == nullptr) {
        return false;
    }
    if (command->info.runs == Runs::Main) {
        // Both are taken over as in the task branch, so the caller sees the same effect on its
        // variables; here the answer is given before dispatch_command returns.
        Json taken = std::move(args);
        Responder answer = std::move(respond);
        answer(run_guarded(app, *command, taken));
        return true;
    }
    // The closure may outlive this call, so it owns the arguments and the responder. It holds only
    // a reference to App, which must therefore outlive the task, and a pointer into kCommands,
    // which has static storage.
    app.runtime.spawn([&app, command, taken = std::move(args), answer = std::move(respond)]() mutable {
        answer(run_guarded(app, *command, taken));
    });
    return true;
}

// The span points at static storage, so it stays valid after the call and needs no copy.
std::span<const CommandInfo> command_table() {
    return kCommandInfo;
}

} // namespace vesmar_app
