/*
 * Turns each line of JSON input into work on the application and answers it with one line of JSON.
 * handle_line parses the line and sends it down the command, asset or control path. Assets and
 * controls are answered before handle_line returns; a command is answered by its callback, which
 * may run later, so a count of outstanding calls is kept for finished() to read. Controls change
 * the fakes and the app's own state, which later commands then work with, so the order of the
 * input lines matters.
 */
#include "app/testhost/protocol.h"

#include "app/src/dispatcher/bridge.h"
#include "app/src/dispatcher/hooks.h"
#include "app/src/icons/service_icons.h"
#include "vesmar-core/src/formats/base64.h"

#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace vesmar_testhost {

using vesmar_core::Json;
using vesmar_core::SecureString;

// The header's extern declaration gives this constant external linkage; without it, a const at
// namespace scope would be visible in this file alone. The names in the text are matched as
// literals further down, so a control, event or member renamed there has to be renamed here as
// well.
const std::string_view kHelp = R"(usage: vesmar-testhost DATA-FOLDER
       vesmar-testhost --help

Runs the application host over the same library, permission list and asset table as the window, with
fakes in place of the window, the clipboard, the desktop session, the file dialogs and the clocks.
Every file is kept in DATA-FOLDER. One JSON object per line on standard input; one per line on
standard output. Replies carry the request's id; asynchronous commands may answer out of order.

Commands, through the window's permission check and dispatcher (replies are byte for byte what the
page receives):
  {"id":1,"cmd":"create_vault","args":{"passphrase":"..."}}
  <- {"id":1,"ok":<the reply's JSON>}   or   {"id":1,"error":"<text>"}

Assets, from the window's asset table with its real headers:
  {"id":2,"asset":"/index.html"}
  <- {"id":2,"status":200,"headers":{"Content-Type":"..."},"body":"<base64>"}

Controls (each answers {"id":..,"ok":...} or {"id":..,"error":"..."}):
  {"control":"advance","ms":N}                  moves the clocks N milliseconds on; with
       "clock":"monotonic"|"boot"|"wall" only that one ("all" is the default); only the wall
       clock may be moved back (negative N)
  {"control":"tick"}                            runs one housekeeping tick now
  {"control":"dialog","answer":"/path"|null}    queues the answer of the next file or folder
       dialog (null: cancelled); a dialog waits until its answer is queued
  {"control":"window","event":E}                plays a window or desktop event:
       "blur"             the main window loses the focus (to our own dialog while one is open)
       "focus"            the main window gains the focus
       "other-app-active" another program's window becomes active
       "destroy"          the window is closed
       "session-locked", "session-unlocked"   the desktop session's screen lock
  {"control":"clipboard"}                       what the clipboard holds:
       {"counter":N,"secret":bool,"text":"..."|null}; with "userCopy":"text" the user first
       copies that text; with "busy":bool another program holds the clipboard (or lets go)
  {"control":"pool"}                            {"queued":N}, the blocking jobs waiting; with
       "pause":true|false the pool for blocking work stops or resumes starting jobs
  {"control":"poison","object":O}               poisons a state object's lock, as an abnormal
       end would: "sessions", "changes", "desktop", "clipboard", "icons", "drafts", "storage"
  {"control":"storage"}                         {"busy":bool,"picking":bool}: whether a long
       operation holds the storage lock right now, and whether one of our dialogs is open
  {"control":"icons","port":N,"roots":"/path.pem","domain":"example.nl"}   points icon downloads
       at a loopback HTTPS server: every name ending in the domain resolves to 127.0.0.1, which
       may then be connected to, on port N; the PEM file holds the only trusted roots. Send it
       before the first icon request.
  {"control":"credentials"}                     {"pending":bool}: whether a prepared credential
       change waits for its confirmation; null while a prepare or commit holds it
  {"control":"ids","seed":N}                    from now on the folder sync's node ids and this
       device's identity follow from the seed (an unsigned 64-bit integer), so that a seeded
       run repeats exactly; send it before the first sync

Events to the page, as they happen:
  <- {"event":"vesmar-desktop-blurred"}

Dialogs, as each opens (before it waits for its answer):
  <- {"dialog":{"filters":[{"name":"...","patterns":["*.json"]}],"name":"...","type":"save"}}
       "type" is "open", "save" or "folder"; "name" is the proposed file name of a save dialog
)";

namespace {

// Returns a view into the Json value's own string, without a copy, so the value must stay alive
// and unchanged while the view is in use. get_ref accepts only a string here: callers check
// is_string first.
std::string_view text_of(const Json& value) {
    const auto& text = value.get_ref<const Json::string_t&>();
    return {text.data(), text.size()};
}

// The member, or null; as mutable as the object it is looked up in.
template <class Object> auto* member(Object& object, std::string_view key) {
    // A key present with the value null gives a pointer to a null Json, not a null pointer. The
    // dialog control depends on that to tell "answer":null from a missing answer.
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The id is echoed as the JSON it came as, whatever its type: 7 comes back as 7 and "a" as "a"
// with its quotes. An id that cannot be written out becomes null, so the answer is still a valid
// line.
SecureString id_text(const Json& id) {
    auto text = vesmar_core::dump_compact(id);
    return text ? std::move(*text) : SecureString("null");
}

// An abnormal end inside the lock, exactly as a failing operation would leave it.
template <class T> void poison(vesmar_app::Poisonable<T>& state) {
    // The handler stands outside the guard's scope, so the guard is destroyed by the exception
    // unwinding past it and not by a normal exit. Catching it here lets the control go on and
    // answer ok.
    try {
        auto guard = state.lock();
        throw std::runtime_error("poisoned by the test host");
    } catch (const std::runtime_error&) {
    }
}

// The milliseconds as nanoseconds, when that fits the clocks' 64-bit count.
std::optional<std::int64_t> nanoseconds_of(const Json& ms) {
    constexpr std::int64_t kPerMs = 1'000'000;
    // The division rounds down, giving 9,223,372,036,854 ms (about 292 years), so multiplying any
    // accepted value back by kPerMs cannot overflow.
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max() / kPerMs;
    // Unsigned numbers are compared as unsigned. Read as signed, 18446744073709551615 would turn
    // into -1 and pass the range check below.
    if (ms.is_number_unsigned()) {
        const auto value = ms.get<std::uint64_t>();
        return value <= static_cast<std::uint64_t>(kLargest)
                   ? std::optional(static_cast<std::int64_t>(value) * kPerMs)
                   : std::nullopt;
    }
    const auto value = ms.get<std::int64_t>();
    return value >= -kLargest && value <= kLargest ? std::optional(value * kPerMs) : std::nullopt;
}

// Tests whether now + by fits without forming the sum, because signed overflow is undefined. The
// limit is shifted instead, which cannot overflow: for by = 5, now may be at most max - 5; for by
// = -5, it must be at least min + 5.
bool fits(std::int64_t now, std::int64_t by) {
    return by >= 0 ? now <= std::numeric_limits<std::int64_t>::max() - by
                   : now >= std::numeric_limits<std::int64_t>::min() - by;
}

// Whether each clock that moves stays within its range: a step past it would wrap the count.
bool clocks_can_move(const vesmar_app::ManualClock& clock, std::chrono::nanoseconds by,
                     vesmar_app::ManualClock::Which which) {
    using Which = vesmar_app::ManualClock::Which;
    const bool all = which == Which::All;
    // The clocks' values may be counted in different units, so each is brought to nanoseconds, the
    // unit of the step, before the comparison.
    const auto ns = [](auto duration) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    };
    // Each clause reads "this clock stays put, or its new value fits". With All, a single clock
    // that would leave its range refuses the step for all three.
    return (!(all || which == Which::Monotonic) ||
            fits(ns(clock.monotonic().time_since_epoch()), by.count())) &&
           (!(all || which == Which::Boot) || fits(ns(clock.boot()), by.count())) &&
           (!(all || which == Which::Wall) || fits(ns(clock.wall().time_since_epoch()), by.count()));
}

} // namespace

// Depends on the request alone and returns the line without writing it, so the caller decides when
// it goes out.
std::string dialog_notice(const vesmar_app::platform::DialogRequest& request) {
    using Kind = vesmar_app::platform::DialogRequest::Kind;
    Json dialog = Json::object();
    // A kind other than the two tested here is reported as "open".
    dialog["type"] = request.kind == Kind::SaveFile     ? "save"
                     : request.kind == Kind::PickFolder ? "folder"
                                                        : "open";
    dialog["name"] = request.default_name;
    dialog["filters"] = Json::array();
    for (const auto& filter : request.filters) {
        Json entry = Json::object();
        entry["name"] = filter.name;
        entry["patterns"] = Json::array();
        for (const auto& pattern : filter.patterns) {
            entry["patterns"].push_back(pattern);
        }
        dialog["filters"].push_back(std::move(entry));
    }
    Json line = Json::object();
    line["dialog"] = std::move(dialog);
    auto text = vesmar_core::dump_compact(line);
    // A name or pattern that cannot be written as JSON still yields a valid notice, with null in
    // place of the details.
    return text ? std::string(text->data(), text->size()) : std::string("{\"dialog\":null}");
}

// The reply is pasted in unparsed, which keeps its bytes exactly as they came. json_text must
// therefore already be one JSON value without line breaks. Id 3 with the text null gives
// {"id":3,"ok":null}.
void Protocol::ok(const Json& id, std::string_view json_text) {
    SecureString line = "{\"id\":" + id_text(id) + ",\"ok\":";
    line.append(json_text.data(), json_text.size());
    line += '}';
    out_.line(std::string_view(line.data(), line.size()));
}

// For answers built here as a Json value. One that cannot be written out is answered as null, so
// the request still gets its reply.
void Protocol::ok_value(const Json& id, const Json& value) {
    auto text = vesmar_core::dump_compact(value);
    ok(id, text ? std::string_view(text->data(), text->size()) : std::string_view("null"));
}

// Unlike the text given to ok, this is plain text: it is quoted and escaped here, so a quotation
// mark in a message cannot end the JSON string early.
void Protocol::error(const Json& id, std::string_view text) {
    SecureString line = "{\"id\":" + id_text(id) + ",\"error\":";
    vesmar_core::append_json_string(line, text);
    line += '}';
    out_.line(std::string_view(line.data(), line.size()));
}

void Protocol::handle_line(std::string_view line) {
    // Blank lines get no answer at all. The carriage return is in the set so that an empty line
    // with a Windows line ending counts as blank too.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
        return;
    }
    // Parsed as the window's bridge parses a call: a repeated key keeps its last occurrence.
    auto request = vesmar_core::parse_json(line, vesmar_core::DuplicateKeys::KeepLast);
    if (!request || !request->is_object()) {
        // Without a readable object there is no id to echo, so this answer carries a null id.
        error(nullptr, "testhost: a request is one JSON object per line");
        return;
    }
    const Json* id = member(*request, "id");
    const Json null_id = nullptr;
    // The named null lets both sides of the choice be references to an existing Json; a bare
    // nullptr here would force a copy of the id.
    const Json& request_id = id != nullptr ? *id : null_id;
    // The order decides when a line holds several of these keys: cmd, then asset, then control. A
    // key whose value is not a string is passed over, so {"cmd":5,"asset":"/a"} is an asset
    // request.
    if (const Json* cmd = member(*request, "cmd"); cmd != nullptr && cmd->is_string()) {
        command(request_id, *request);
    } else if (const Json* path = member(*request, "asset"); path != nullptr && path->is_string()) {
        asset(request_id, *request);
    } else if (const Json* name = member(*request, "control"); name != nullptr && name->is_string()) {
        control(request_id, *request);
    } else {
        error(request_id, "testhost: expected \"cmd\", \"asset\" or \"control\"");
    }
}

void Protocol::command(const Json& id, Json& request) {
    // The arguments are handed on, not copied: the line's request is let go once the call is made, as
    // the window's bridge lets go of its parsed request.
    Json* args = member(request, "args");
    // Counted before the call is made: if the callback ran before invoke returned, counting
    // afterwards would first take the number below zero.
    ++outstanding_;
    // A call without args is sent with an empty object. The callback copies the id, because id
    // refers into the request, which is gone once handle_line returns. It also keeps this object's
    // address, so the Protocol must outlive its unanswered calls.
    vesmar_app::bridge::invoke(app_, text_of(request.at("cmd")),
                               args != nullptr ? std::move(*args) : Json::object(),
                               [this, id](vesmar_app::Reply reply) {
                                   if (reply) {
                                       ok(id, std::string_view(reply->data(), reply->size()));
                                   } else {
                                       error(id, reply.error());
                                   }
                                   // Comes after the answer is written, so finished() cannot turn
                                   // true with a line still to come, and before the post, so a
                                   // loop woken by the empty job already sees the new count.
                                   --outstanding_;
                                   // Lets the main loop see that the last call was answered.
                                   queue_.post([] {});
                               });
}

void Protocol::asset(const Json& id, const Json& request) {
    vesmar_app::AssetResponse response;
    // With no asset table the response keeps its default values and is answered in the same form.
    if (app_.assets != nullptr) {
        response = app_.assets->serve(text_of(request.at("asset")));
    }
    // Written by hand and not through a Json object, so headers keep their order and a name that
    // occurs twice is shown twice; an object would hold one value per name.
    SecureString line = "{\"id\":" + id_text(id) +
                        ",\"status\":" + SecureString(std::to_string(response.status)) + ",\"headers\":{";
    for (std::size_t i = 0; i < response.headers.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        vesmar_core::append_json_string(line, response.headers[i].first);
        line += ':';
        vesmar_core::append_json_string(line, response.headers[i].second);
    }
    line += "},\"body\":\"";
    // The base64 alphabet has no character that JSON must escape, so the body can stand between
    // the quotes as it is.
    const std::string body = vesmar_core::encode_base64(response.body);
    line.append(body.data(), body.size());
    line += "\"}";
    out_.line(std::string_view(line.data(), line.size()));
}

// Each branch returns after its one answer, and a name that matches none reaches the error at the
// end. Needed arguments are checked before anything is changed, so a control answered with an
// error has moved nothing.
void Protocol::control(const Json& id, const Json& request) {
    const std::string_view name = text_of(request.at("control"));
    if (name == "advance") {
        const Json* ms = member(request, "ms");
        if (ms == nullptr || !ms->is_number_integer()) {
            return error(id, "testhost: advance needs an integer \"ms\"");
        }
        // For example, 2500 ms becomes 2,500,000,000 ns. Nothing comes back when the product would
        // not fit in 64 bits.
        const auto step = nanoseconds_of(*ms);
        if (!step) {
            return error(id, "testhost: \"ms\" is too large");
        }
        const std::chrono::nanoseconds by(*step);
        using Which = vesmar_app::ManualClock::Which;
        Which which = Which::All;
        if (const Json* clock = member(request, "clock"); clock != nullptr) {
            const std::string_view c = clock->is_string() ? text_of(*clock) : "";
            if (c == "monotonic") {
                which = Which::Monotonic;
            } else if (c == "boot") {
                which = Which::Boot;
            } else if (c == "wall") {
                which = Which::Wall;
            } else if (c != "all") {
                return error(id, "testhost: unknown clock");
            }
        }
        // The wall clock has to be named for a step back: "ms":-1000 alone means all clocks and is
        // refused, while with "clock":"wall" it goes on to the range check.
        if (by.count() < 0 && which != Which::Wall) {
            return error(id, "testhost: only the wall clock can be set back");
        }
        if (!clocks_can_move(fakes_.clock, by, which)) {
            return error(id, "testhost: the clocks cannot be moved that far");
        }
        fakes_.clock.advance(by, which);
        return ok(id, "null");
    }
    if (name == "icons") {
        const Json* port = member(request, "port");
        const Json* roots = member(request, "roots");
        const Json* domain = member(request, "domain");
        if (port == nullptr || !port->is_number_unsigned() || port->get<std::uint64_t>() > 65535 ||
            roots == nullptr || !roots->is_string() || domain == nullptr || !domain->is_string()) {
            return error(id, "testhost: icons needs \"port\", \"roots\" and \"domain\"");
        }
        std::ifstream in(std::string(text_of(*roots)), std::ios::binary);
        std::stringstream pem;
        pem << in.rdbuf();
        icon_roots_ = pem.str();
        using namespace vesmar_app::service_icons;
        const Ipv4Address loopback{127, 0, 0, 1};
        // Starts from the production rules and replaces the name look-up, the allowed addresses,
        // the roots and the port; whatever else the rules hold stays as in production.
        NetworkRules rules = NetworkRules::production();
        // The domain is copied into the function, since the rules stay in the app after this
        // request's Json is gone.
        rules.resolve = [suffix = std::string(text_of(*domain)),
                         loopback](const std::string& host,
                                   std::chrono::milliseconds) -> vesmar_core::Result<std::vector<IpAddress>> {
            if (host == suffix || host.ends_with("." + suffix)) {
                return std::vector<IpAddress>{loopback};
            }
            return vesmar_core::fail("testhost: no such host");
        };
        rules.allowed = [loopback](const IpAddress& address) {
            return address == IpAddress(loopback) || public_ip(address);
        };
        rules.roots = icon_roots_;
        rules.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
        app_.icon_access.rules = std::move(rules);
        return ok(id, "null");
    }
    if (name == "ids") {
        const Json* seed = member(request, "seed");
        if (seed == nullptr || !seed->is_number_unsigned()) {
            return error(id, "testhost: ids needs an unsigned integer \"seed\"");
        }
        app_.drive_access.ids.repeat_from(seed->get<std::uint64_t>());
        return ok(id, "null");
    }
    if (name == "tick") {
        // Called directly on this thread, so the ok goes out after the tick has returned.
        vesmar_app::housekeeping_tick(app_);
        return ok(id, "null");
    }
    if (name == "dialog") {
        const Json* answer = member(request, "answer");
        // Null is an answer of its own, a cancelled dialog, so only a missing key or another type
        // is an error.
        if (answer == nullptr || !(answer->is_null() || answer->is_string())) {
            return error(id, "testhost: dialog needs \"answer\", a path or null");
        }
        fakes_.dialogs.queue_answer(
            answer->is_null() ? std::nullopt : std::optional<std::filesystem::path>(text_of(*answer)));
        return ok(id, "null");
    }
    if (name == "window") {
        const Json* event = member(request, "event");
        if (event == nullptr || !event->is_string()) {
            return error(id, "testhost: window needs an \"event\"");
        }
        return window(id, text_of(*event));
    }
    if (name == "clipboard") {
        // The user's copy comes first, then the busy flag, then the reading, so one line can do
        // all three and the reply shows the result. A member of the wrong type is ignored and
        // changes nothing.
        if (const Json* copy = member(request, "userCopy"); copy != nullptr && copy->is_string()) {
            fakes_.clipboard.user_copy(std::string(text_of(*copy)));
        }
        if (const Json* busy = member(request, "busy"); busy != nullptr && busy->is_boolean()) {
            fakes_.clipboard.set_busy(busy->get<bool>());
        }
        const auto content = fakes_.clipboard.content();
        Json reply = Json::object();
        reply["counter"] = content.counter;
        reply["secret"] = content.secret;
        reply["text"] = content.text ? Json(*content.text) : Json(nullptr);
        return ok_value(id, reply);
    }
    if (name == "pool") {
        // Applied before the count is read, so a single line can pause the pool and report what is
        // waiting.
        if (const Json* pause = member(request, "pause"); pause != nullptr && pause->is_boolean()) {
            app_.runtime.blocking_pool().set_paused(pause->get<bool>());
        }
        Json reply = Json::object();
        reply["queued"] = app_.runtime.blocking_pool().queued();
        return ok_value(id, reply);
    }
    if (name == "storage") {
        Json reply = Json::object();
        // Tries the lock, because waiting for it would hold up the answer until the operation
        // ended. The result is a temporary: a lock obtained here is let go at the end of this
        // statement.
        reply["busy"] = !app_.drive_access.storage_lock.try_lock().has_value();
        reply["picking"] = app_.drive_access.picking.load();
        return ok_value(id, reply);
    }
    if (name == "credentials") {
        // Three answers are possible: null when the lock is not obtained at once, otherwise true
        // or false for whether a change is stored. A lock obtained here is held until the reply
        // has been written.
        auto change = app_.sessions.pending.pending.try_lock();
        Json reply = Json::object();
        reply["pending"] = change ? Json((*change)->has_value()) : Json(nullptr);
        return ok_value(id, reply);
    }
    if (name == "poison") {
        const Json* object = member(request, "object");
        const std::string_view which = object != nullptr && object->is_string() ? text_of(*object) : "";
        // The names belong to the protocol and each picks one lock in the app; another state
        // object needs a branch here and its name in kHelp.
        if (which == "sessions") {
            poison(app_.sessions.open_sessions);
        } else if (which == "changes") {
            poison(app_.sessions.pending.pending);
        } else if (which == "desktop") {
            poison(app_.desktop_policy.state);
        } else if (which == "clipboard") {
            poison(app_.clipboard_state.lease);
        } else if (which == "icons") {
            poison(app_.icon_access.writes);
        } else if (which == "drafts") {
            poison(app_.draft_leases.leases);
        } else if (which == "storage") {
            poison(app_.drive_access.storage_lock);
        } else {
            return error(id, "testhost: unknown state object");
        }
        return ok(id, "null");
    }
    error(id, "testhost: unknown control");
}

// Sets what the fakes report before calling the app's hook, so that a hook asking about the window
// finds the state after the event. The ok follows once the hook has returned.
void Protocol::window(const Json& id, std::string_view event) {
    using vesmar_app::WindowEvent;
    if (event == "focus") {
        main_focused_ = true;
        fakes_.window.set_own_window_active(true);
        vesmar_app::window_event_hook(app_, WindowEvent::FocusGained);
    } else if (event == "blur") {
        main_focused_ = false;
        // Only an open dialog of ours can take the focus and stay ours.
        fakes_.window.set_own_window_active(app_.drive_access.picking.load());
        vesmar_app::window_event_hook(app_, WindowEvent::FocusLost);
    } else if (event == "other-app-active") {
        fakes_.window.set_own_window_active(false);
        // After a "blur" the app has already been told, so moving on from our dialog to another
        // program changes the fake alone. Coming straight from the focused main window, the hook
        // is called once.
        if (main_focused_) {
            main_focused_ = false;
            vesmar_app::window_event_hook(app_, WindowEvent::FocusLost);
        }
    } else if (event == "destroy") {
        fakes_.window.set_exists(false);
        fakes_.window.set_own_window_active(false);
        vesmar_app::window_event_hook(app_, WindowEvent::Destroyed);
    } else if (event == "session-locked" || event == "session-unlocked") {
        // Only the two names tested above get here, so the comparison gives true for locking and
        // false for unlocking. No window hook is called: the change goes in through the fake
        // session lock.
        fakes_.session_lock.set_locked(event == "session-locked");
    } else {
        return error(id, "testhost: unknown window event");
    }
    ok(id, "null");
}

} // namespace vesmar_testhost
