/*
 * Finds a command by name in one table, chooses the thread it runs on and sends its answer through
 * the responder. A handler decodes its arguments with Args, lets `Decoded` stop at the first bad
 * one, and calls a subsystem with just the parts of the App it needs. The `reply` overloads then
 * turn that subsystem's result into JSON text or pass its error on. Handlers share no state of
 * their own; what they change lives in the App.
 */
#include "app/src/dispatcher/commands.h"

#include "app/src/credentials/credentials.h"
#include "app/src/desktop/clipboard.h"
#include "app/src/desktop/desktop.h"
#include "app/src/desktop/print_page.h"
#include "app/src/dispatcher/app.h"
#include "app/src/dispatcher/app_info.h"
#include "app/src/dispatcher/command_args.h"
#include "app/src/dispatcher/command_table.h"
#include "app/src/dispatcher/interface_language.h"
#include "app/src/drafts/drafts.h"
#include "app/src/drafts/handoffs.h"
#include "app/src/drive/drive.h"
#include "app/src/icons/service_icons.h"
#include "app/src/messages/messages.h"
#include "app/src/record/record.h"
#include "app/src/record_images/record_images.h"
#include "app/src/sessions/biometric.h"
#include "app/src/sessions/former_pairing.h"
#include "app/src/sessions/sessions.h"
#include "app/src/sessions/vault_commands.h"
#include "app/src/transfers/transfers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace vesmar_app {
namespace {

using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Status;

// Replies. A value that cannot be written as JSON turns into the bridge's own error.

Reply reply(const Json& value) {
    auto text = vesmar_core::dump_compact(value);
    if (!text) {
        return vesmar_core::fail(messages::kReplyNotSent);
    }
    return std::move(*text);
}

// An error passes through unchanged, so the page gets the subsystem's own message; only a value
// goes on to be written as text.
Reply reply(const Result<Json>& value) {
    if (!value) {
        return std::unexpected(value.error());
    }
    return reply(*value);
}

Reply reply(const Status& status) {
    if (!status) {
        return std::unexpected(status.error());
    }
    // Success without a value is still a JSON document, the text null, and not an empty reply.
    return JsonText("null");
}

// An envelope travels in its own member order, the canonical byte form, written straight into the reply.
Reply reply(const Result<vesmar_core::Envelope>& envelope) {
    if (!envelope) {
        return std::unexpected(envelope.error());
    }
    JsonText text;
    envelope->append_compact(text);
    return text;
}

// A value that writes its own text; a text it cannot write is the bridge's own error.
template <class T, class Write> Reply written(const Result<T>& value, Write write) {
    if (!value) {
        return std::unexpected(value.error());
    }
    auto text = write(*value);
    if (!text) {
        return vesmar_core::fail(messages::kReplyNotSent);
    }
    // Moves the text out of its wrapper, since returning `*text` would copy a reply that may be as
    // large as the vault.
    return std::move(*text);
}

// {entries, envelope, key}, written without a tree of its own.
Reply reply(const Result<OpenedVault>& opened) {
    return written(opened, [](const OpenedVault& vault) { return vault.text(); });
}

Reply reply(const Result<Record>& record) {
    return written(record, [](const Record& stored) { return stored.compact(); });
}

// A command's decoded arguments, in the order the command names them. `then` runs the command on
// their values once every one decoded; otherwise the first failure in that order is the answer.
template <class... T> class Decoded {
public:
    // Callers use braces, `Decoded{a, b}`, because a braced list is evaluated from left to right.
    // With parentheses the order would be unspecified, and readers that take values out of the
    // tree would run in an unknown order.
    explicit Decoded(Result<T>... results) : results_(std::move(results)...) {}

    // Callable only on a temporary, because it moves the values out of the stored results and a
    // second run would find them emptied.
    template <class Run> Reply then(Run run) && {
        // The tuple is passed as an lvalue, so the lambda gets references to the stored results
        // and can first inspect them all, then move from them.
        return std::apply(
            [&run](Result<T>&... results) -> Reply {
                // The fold over the comma operator visits the results in order and skips the rest
                // once a failure is kept. For good, error A, error B it keeps A and never looks at
                // B. All arguments were already decoded by then; only the choice of error happens
                // here.
                std::optional<vesmar_core::Message> failure;
                ((failure || results ? void() : void(failure = std::move(results.error()))), ...);
                if (failure) {
                    return std::unexpected(std::move(*failure));
                }
                // Every result holds a value at this point, so each dereference is valid. The
                // values are moved, so secrets and large trees reach the handler without a copy.
                return run(std::move(*results)...);
            },
            results_);
    }

private:
    std::tuple<Result<T>...> results_;
};

// Takes the Result wrapper off the types: a string and a u64 argument give Decoded<std::string,
// std::uint64_t>, and no handler has to spell that out.
template <class... T> Decoded(Result<T>...) -> Decoded<T...>;

// Small host services

Reply run_app_info(App& app, const Args&) {
    return reply(app_info(app.config, app.platform.data_folder));
}

Reply run_device_status(App&, const Args&) {
    return reply(device_status());
}

Reply run_print_page(App& app, const Args&) {
    return reply(print_page(app.platform.window));
}

Reply run_set_interface_language(App& app, const Args& args) {
    // The callback runs inside `then`, before this function returns, so capturing by reference is
    // valid here and in the handlers below.
    return Decoded{args.string("language")}.then([&](std::string language) {
        return reply(interface_language::set_interface_language(app.platform.files, app.platform.data_folder,
                                                                language));
    });
}

// Sessions and the vault

Reply run_touch_session(App& app, const Args&) {
    touch_session(app.sessions);
    return reply(Status{});
}

Reply run_read_record(App& app, const Args&) {
    return reply(read_record(app.record_home()));
}

Reply run_write_record(App& app, const Args& args) {
    // `expectedData` is as large as the envelope's `data` and only compared: it is read where it stands.
    return Decoded{args.record("record"), args.optional_text("expectedData")}.then(
        [&](Record record, std::optional<std::string_view> expected) {
            // Moving the record out leaves `expected` intact, as that view points at the value
            // under another key. The view is valid only until this handler returns.
            return reply(write_record(app.record_home(), app.sessions, std::move(record), expected));
        });
}

Reply run_create_vault(App& app, const Args& args) {
    return Decoded{args.secret("passphrase")}.then([&](vesmar_core::SecretText passphrase) {
        // The passphrase is moved on, so this handler keeps no second copy of it.
        return reply(create_vault(app.sessions, app.runtime, std::move(passphrase)));
    });
}

Reply run_unlock_vault(App& app, const Args& args) {
    return Decoded{args.envelope("raw"), args.secret("passphrase")}.then(
        [&](vesmar_core::Envelope raw, vesmar_core::SecretText passphrase) {
            return reply(unlock_vault(app.sessions, app.runtime, std::move(raw), std::move(passphrase)));
        });
}

Reply run_open_with_key(App& app, const Args& args) {
    return Decoded{args.string("sessionId"), args.envelope("raw")}.then(
        [&](std::string session_id, vesmar_core::Envelope raw) {
            return reply(open_with_key(app.sessions, session_id, raw));
        });
}

Reply run_encrypt_entries(App& app, const Args& args) {
    // The base's `data` is as large as the vault and, for a base this session sealed, only compared.
    return Decoded{args.string("sessionId"), args.kdf("kdf"), args.any("entries"),
                   args.optional_envelope_in_place("base")}
        .then([&](std::string session_id, vesmar_core::Kdf kdf, Json entries,
                  std::optional<vesmar_core::EnvelopeInPlace> base) {
            // `base` may still point into the arguments, so nothing may hold on to it after this
            // call.
            return reply(encrypt_entries(app.sessions, session_id, kdf, entries, base));
        });
}

Reply run_lock_sessions(App& app, const Args& args) {
    // `pendingDraft` is any JSON value, so decoding it cannot fail: locking always goes ahead.
    auto pending_draft = args.optional_any("pendingDraft");
    // The outer test asks whether decoding worked, the inner one whether there is a draft. A null
    // draft counts as none, so it skips the checkpoint and goes straight to the locking.
    if (pending_draft && *pending_draft) {
        // The draft is stored first, while its session is still open; a draft that cannot be stored
        // never stops the locking, however it fails.
        try {
            (void)drafts::checkpoint(app.draft_parts(), **pending_draft);
        } catch (...) {
        }
    }
    clear_sessions(app.sessions);
    return reply(Status{});
}

Reply run_copy_sensitive(App& app, const Args& args) {
    return Decoded{args.string("sessionId"), args.secret("value")}.then(
        [&](std::string session_id, vesmar_core::SecretText value) {
            return reply(
                clipboard::copy_sensitive(app.clipboard_parts(), std::move(session_id), std::move(value)));
        });
}

Reply run_desktop_resume(App& app, const Args& args) {
    // The id may be left out: an expired deadline is still acted on, and the reply then says
    // `unlocked` is false.
    return Decoded{args.optional_string("sessionId")}.then([&](std::optional<std::string> session_id) {
        return reply(desktop::desktop_resume(app.desktop_parts(), session_id));
    });
}

Reply run_privacy_ready(App& app, const Args& args) {
    // `animate` is decoded for its type only; it changes nothing.
    return Decoded{args.optional_string("sessionId"), args.optional_boolean("animate")}.then(
        [&](std::optional<std::string> session_id, std::optional<bool>) {
            return reply(privacy_ready(app.sessions, session_id));
        });
}

// Quick unlock and the former pairing: decoded, then refused.

Reply run_biometric_status(App&, const Args&) {
    return reply(biometric::biometric_status());
}

// Reads no arguments, so unlike the handlers after it, this one cannot answer with an argument
// error.
Reply run_unlock_biometric(App&, const Args&) {
    return reply(biometric::unavailable());
}

// The id is decoded although it is not used, so a call without it gets the argument error and a
// well-formed one gets the refusal.
Reply run_biometric_switch(App&, const Args& args) {
    return Decoded{args.string("sessionId")}.then([](auto&&...) { return reply(biometric::unavailable()); });
}

// The command table forms the name `run_<name>` for each entry, so two commands with one body
// still need a symbol each.
constexpr auto run_enable_biometric = run_biometric_switch;
constexpr auto run_disable_biometric = run_biometric_switch;

Reply run_connect_device(App&, const Args& args) {
    return Decoded{args.string("code")}.then([](auto&&...) { return reply(former_pairing_off()); });
}

Reply run_create_pairing_qr(App&, const Args& args) {
    // The id is optional here: leaving it out leads to the refusal, and only a value that is not a
    // string gives an argument error.
    return Decoded{args.optional_string("sessionId")}.then(
        [](auto&&...) { return reply(former_pairing_off()); });
}

Reply run_cloud_request(App&, const Args& args) {
    // `path` and `method` must be strings, while `body` may be missing or any JSON value, since
    // decoding it cannot fail.
    return Decoded{args.string("path"), args.string("method"), args.optional_any("body")}.then(
        [](auto&&...) { return reply(former_pairing_off()); });
}

// Editor drafts

Reply run_begin_draft(App& app, const Args& args) {
    // `snapshot` must be present, but any JSON value passes, null included; decoding says nothing
    // about its shape.
    return Decoded{args.string("sessionId"), args.string("id"), args.any("snapshot")}.then(
        [&](std::string session_id, std::string id, Json snapshot) {
            return reply(drafts::begin_draft(app.draft_parts(), session_id, id, snapshot));
        });
}

Reply run_save_draft(App& app, const Args& args) {
    // `revision` has to be a plain unsigned integer: 3 is accepted, while -1 or the string "3" is
    // an argument error and the draft code is not called.
    return Decoded{args.string("sessionId"), args.string("id"), args.u64("revision"), args.any("snapshot")}
        .then([&](std::string session_id, std::string id, std::uint64_t revision, Json snapshot) {
            return reply(drafts::save_draft(app.draft_parts(), session_id, id, revision, snapshot));
        });
}

Reply run_read_draft(App& app, const Args& args) {
    return Decoded{args.string("sessionId")}.then(
        [&](std::string session_id) { return reply(drafts::read_draft(app.draft_parts(), session_id)); });
}

Reply run_clear_draft(App& app, const Args& args) {
    return Decoded{args.string("sessionId"), args.string("id")}.then(
        [&](std::string session_id, std::string id) {
            return reply(drafts::clear_draft(app.draft_parts(), session_id, id));
        });
}

Reply run_discard_draft(App& app, const Args& args) {
    // Takes no session id, unlike clear_draft, so a draft can be named for discarding by its own
    // id alone.
    return Decoded{args.string("id")}.then(
        [&](std::string id) { return reply(drafts::discard_draft(app.draft_parts(), id)); });
}

// Folder synchronisation

Reply run_drive_status(App& app, const Args&) {
    // Is handed the record's home alone, so neither the sessions nor the drive access state is
    // within its reach, unlike the other folder commands.
    return reply(drive::drive_status(app.record_home()));
}

Reply run_drive_sync(App& app, const Args& args) {
    // `canPull` has no default and must be sent. A missing or null `choice` is passed on as an
    // empty optional, not as an empty string.
    return Decoded{args.string("sessionId"), args.boolean("canPull"), args.optional_string("choice")}.then(
        [&](std::string session_id, bool can_pull, std::optional<std::string> choice) {
            return reply(
                drive::drive_sync(app.drive_parts(), std::move(session_id), can_pull, std::move(choice)));
        });
}

Reply run_drive_preview(App& app, const Args&) {
    return reply(drive::drive_preview(app.drive_parts()));
}

Reply run_drive_devices(App& app, const Args& args) {
    return Decoded{args.string("sessionId")}.then([&](std::string session_id) {
        return reply(drive::drive_devices(app.drive_parts(), std::move(session_id)));
    });
}

Reply run_choose_drive_folder(App& app, const Args&) {
    return reply(drive::choose_drive_folder(app.drive_parts()));
}

Reply run_disconnect_drive_folder(App& app, const Args&) {
    return reply(drive::disconnect_drive_folder(app.drive_parts()));
}

// Backups, spreadsheets, pictures and credential changes

Reply run_export_file(App& app, const Args& args) {
    // Decoding does not tie the archive index and password to `kind`: either may be absent, and
    // every combination of them reaches export_file.
    return Decoded{args.string("sessionId"), args.string("kind"), args.optional_unsigned("archiveIndex"),
                   args.optional_secret("archivePassword")}
        .then([&](std::string session_id, std::string kind, std::optional<std::uint64_t> archive_index,
                  std::optional<vesmar_core::SecretText> archive_password) {
            return reply(transfers::export_file(app.transfer_parts(), std::move(session_id), std::move(kind),
                                                archive_index, std::move(archive_password)));
        });
}

Reply run_import_file(App& app, const Args& args) {
    // `kind` is decoded first, so when both arguments are bad, the error names `kind`. The session
    // id may be left out, which export_file does not allow.
    return Decoded{args.string("kind"), args.optional_string("sessionId")}.then(
        [&](std::string kind, std::optional<std::string> session_id) {
            return reply(
                transfers::import_file(app.transfer_parts(), std::move(kind), std::move(session_id)));
        });
}

Reply run_restore_backup(App& app, const Args& args) {
    // `expectedData` is copied here, whereas run_write_record only views it. Everything given to
    // restore_backup is therefore owned by it, and nothing points back into the arguments.
    return Decoded{args.string("sessionId"), args.envelope("raw"), args.optional_string("expectedData")}.then(
        [&](std::string session_id, vesmar_core::Envelope raw, std::optional<std::string> expected) {
            return reply(transfers::restore_backup(app.transfer_parts(), std::move(session_id),
                                                   std::move(raw), std::move(expected)));
        });
}

Reply run_choose_record_image(App& app, const Args& args) {
    return Decoded{args.string("sessionId")}.then([&](std::string session_id) {
        return reply(record_images::choose_record_image(app.record_image_parts(), std::move(session_id)));
    });
}

Reply run_prepare_credentials(App& app, const Args& args) {
    // The callback's parameters are matched by position, and the three secrets share one type, so
    // swapping two of them would compile unnoticed. Their order has to follow this list. All three
    // are required whatever the mode is: a missing or null one is an argument error, while an
    // empty string passes decoding.
    return Decoded{args.string("mode"),       args.optional_string("sessionId"), args.string("expectedData"),
                   args.secret("passphrase"), args.secret("newPassphrase"),      args.secret("recoveryKey")}
        .then([&](std::string mode, std::optional<std::string> session_id, std::string expected_data,
                  vesmar_core::SecretText passphrase, vesmar_core::SecretText new_passphrase,
                  vesmar_core::SecretText recovery_key) {
            // The fields are set by name, which keeps the old passphrase, the new one and the
            // recovery key from changing places in the request.
            return reply(credentials::prepare_credentials(app.credential_parts(),
                                                          credentials::PrepareRequest{
                                                              .mode = std::move(mode),
                                                              .session_id = std::move(session_id),
                                                              .expected_data = std::move(expected_data),
                                                              .passphrase = std::move(passphrase),
                                                              .new_passphrase = std::move(new_passphrase),
                                                              .recovery_key = std::move(recovery_key),
                                                          }));
        });
}

Reply run_commit_credentials(App& app, const Args& args) {
    return Decoded{args.string("ticket"), args.secret("confirmation")}.then(
        [&](std::string ticket, vesmar_core::SecretText confirmation) {
            return reply(credentials::commit_credentials(app.credential_parts(), std::move(ticket),
                                                         std::move(confirmation)));
        });
}

Reply run_cancel_credentials(App& app, const Args& args) {
    // Needs just the sessions and the ticket, and asks for no confirmation, unlike
    // commit_credentials.
    return Decoded{args.string("ticket")}.then(
        [&](std::string ticket) { return reply(credentials::cancel_credentials(app.sessions, ticket)); });
}

// Service icons

Reply run_get_service_icon(App& app, const Args& args) {
    return Decoded{args.string("sessionId"), args.string("host")}.then(
        [&](std::string session_id, std::string host) {
            return reply(
                service_icons::get_service_icon(app.icon_parts(), std::move(session_id), std::move(host)));
        });
}

Reply run_service_icon_status(App& app, const Args&) {
    return reply(service_icons::service_icon_status(app.icon_parts()));
}

Reply run_set_service_icons(App& app, const Args& args) {
    // A switch without a default: leaving out `enabled`, or sending null, is an argument error and
    // does not count as off.
    return Decoded{args.boolean("enabled")}.then(
        [&](bool enabled) { return reply(service_icons::set_service_icons(app.icon_parts(), enabled)); });
}

// Where a handler runs, and so when its answer comes. The command table names these values, and
// the macro pastes them after `Runs::`, so renaming one here means renaming it in the table.
enum class Runs {
    Main, // synchronous, on the main thread: answered before dispatch_command returns
    Task, // asynchronous, a task of the runtime: answered when it is done
    Icon, // asynchronous, on the icon workers, so that no other command waits behind a slow site
};

// One row of the command table. `name` views a string literal made by the macro, so it stays valid
// for the whole run, also for a task that starts after the caller's own name is gone.
struct Command {
    std::string_view name;
    Runs runs;
    Reply (*run)(App&, const Args&);
};

// The commands stand in one table (native-ui/config/commands.json), which also makes the permission
// list and tells the page which commands rewrite the record; each is answered by its `run_<name>`.
constexpr Command kCommands[] = {
#define VESMAR_COMMAND(name, runs) {#name, Runs::runs, run_##name},
    VESMAR_COMMAND_TABLE(VESMAR_COMMAND)
#undef VESMAR_COMMAND
};

// No failure of one call may take the process or another call with it.
Reply run_guarded(App& app, const Command& command, Json& args) {
    // Catches exceptions of every type and answers with one fixed message, so the page learns that
    // the command failed but not why. Errors that a handler returns do not come this way and keep
    // their own text.
    try {
        // Args only refers to `args`, which the caller holds until this returns; that keeps the
        // views into it valid while the handler runs.
        return command.run(app, Args(command.name, args));
    } catch (...) {
        return vesmar_core::fail(messages::kCommandAborted);
    }
}

} // namespace

// Returns false, with `args` and `respond` untouched, when no row has this name, so the caller can
// still answer. When it returns true both have been moved from, and the answer is this function's
// business.
bool dispatch_command(App& app, std::string_view name, Json& args, Responder& respond) {
    const Command* command = nullptr;
    for (const auto& candidate : kCommands) {
        if (candidate.name == name) {
            command = &candidate;
            break;
        }
    }
    if (command == nullptr) {
        return false;
    }
    if (command->runs == Runs::Main) {
        // Takes both over even though nothing is deferred, so the caller's objects are spent as on
        // the other paths and the argument tree is freed on return.
        Json taken = std::move(args);
        Responder answer = std::move(respond);
        answer(run_guarded(app, *command, taken));
        return true;
    }
    // Owns the arguments and the responder, since the caller's are gone by the time it runs.
    // `command` points into the static table and stays valid; `app` is a reference, so the App has
    // to outlive the task. It is mutable because the handler moves values out of `taken`.
    auto task = [&app, command, taken = std::move(args), answer = std::move(respond)]() mutable {
        answer(run_guarded(app, *command, taken));
    };
    if (command->runs == Runs::Icon) {
        app.icon_access.workers.post(std::move(task));
    } else {
        app.runtime.spawn(std::move(task));
    }
    // Here true means that the call was accepted, not that it is finished: the answer comes from
    // another thread, and may come before or after this return.
    return true;
}

} // namespace vesmar_app
