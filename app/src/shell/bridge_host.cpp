#include "app/src/shell/bridge_host.h"

#include "app/src/shell/app_scheme.h"
#include "app/src/shell/bridge_protocol.h"
#include "app/src/shell/bridge_script.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/huge_pages.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/lower_hex.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>

namespace vesmar_app::shell {

namespace {

constexpr const char* kHandlerName = "vesmar";
// The view's data under which it carries its bridge, for the app scheme to find.
constexpr const char* kViewBridgeKey = "vesmar-bridge";
constexpr std::string_view kCommandNotFound = "Deze opdracht bestaat niet.";
constexpr std::string_view kRequestTooLarge = "Dit verzoek is te groot voor de app.";

// Twice the largest record the host stores: no request the page makes comes near it, and a body past it
// is refused after this much rather than read on.
constexpr std::size_t kMaxBodyBytes = 128'000'000;

// Texts of at least this many characters go as a body. WebKit copies a message's text into a string of
// its own in this process, hashes it and converts it to UTF-8 (twice the work for a text beyond
// Latin-1); a body is converted once, in the page's process. Below this the two roads take about as
// long, a body and the message for its reply together; a small text is faster as a message.
constexpr std::size_t kBodyFromLength = 512 * 1024;

// A body's reply goes back as the reply of a message that names the body with this mark and its
// number: WebKit hands a response's body to the page in small pieces, a large reply many times slower
// than as a message's reply. A request's text never starts with the mark.
constexpr char kBodyMark = '#';
// Bodies read and admitted that wait for their message; the oldest beyond these go. A page that leaves
// in between takes its bodies with it.
constexpr std::size_t kMaxWaitingBodies = 4;
// The header of the bridge's own POST that carries the token: a request without it is refused before its
// body is read (WebKit's reading of a body held as a blob, which the bridge never sends, brings the
// program down).
constexpr const char* kTokenHeader = "Vesmar-Bridge-Token";

std::string new_token() {
    std::array<std::uint8_t, 32> bytes{};
    vesmar_core::crypto::random_bytes(bytes);
    std::string token;
    vesmar_core::lower_hex(token, bytes);
    return token;
}

std::string injected_script(const std::string& token) {
    // The handler, `fetch` and the reading of a response are taken before any page script runs, so
    // that none can stand in for them later; the token stays inside this closure. The fetch's options
    // and headers have no prototype, so that no member a page script adds to Object.prototype is read
    // from them.
    // A body's response is a refusal, or the mark and number for the message that takes its reply.
    std::string script = "(";
    script += bridge_script_source();
    script += ")((() => { const handler = window.webkit.messageHandlers.vesmar;"
              " const post = window.fetch.bind(window);"
              " const read = Function.prototype.call.bind(Response.prototype.text);"
              " const token = '";
    script += token;
    script += "'; return async (text) => { if (text.length < ";
    script += std::to_string(kBodyFromLength);
    script += ") return handler.postMessage(token + '\\n' + text); const held = await read(await post('";
    script += kBridgeBodyUri;
    script += "', { __proto__: null, method: 'POST', headers: { __proto__: null, '";
    script += kTokenHeader;
    script += "': token }, body: token + '\\n' + text }));";
    script += " return held[0] === '";
    script += kBodyMark;
    script += "' ? handler.postMessage(token + '\\n' + held) : held; }; })());\n";
    return script;
}

// An answer that hands the text to `deliver` on the main thread: replies may come from any thread, the
// web view and the scheme's requests are touched on the main thread alone.
BridgeHost::Answer on_main_thread(std::function<void(vesmar_core::SecureString)> deliver) {
    struct Pending {
        std::function<void(vesmar_core::SecureString)> deliver;
        vesmar_core::SecureString text;
    };
    return [deliver = std::move(deliver)](vesmar_core::SecureString text) {
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* pending = static_cast<Pending*>(data);
                pending->deliver(std::move(pending->text));
                return G_SOURCE_REMOVE;
            },
            new Pending{deliver, std::move(text)}, [](gpointer data) { delete static_cast<Pending*>(data); });
    };
}

// The reply as the value of the message's promise in the page.
BridgeHost::Answer message_answer(WebKitScriptMessageReply* reply, JSCContext* context) {
    struct Channel {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
        ~Channel() {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        }
    };
    auto channel =
        std::make_shared<Channel>(webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context)));
    return on_main_thread([channel](vesmar_core::SecureString text) {
        GBytes* bytes = g_bytes_new_static(text.data(), text.size());
        JSCValue* value = jsc_value_new_string_from_bytes(channel->context, bytes);
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(channel->reply, value);
        g_object_unref(value);
    });
}

// The answer to the POST as its response's body: a refusal, or the name of the body that waits for
// its message. A refusal's text is the same as a message's; the buffer is wiped once WebKit has read it.
BridgeHost::Answer body_answer(WebKitURISchemeRequest* request) {
    std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                                 [](WebKitURISchemeRequest* p) { g_object_unref(p); });
    return on_main_thread([held](vesmar_core::SecureString text) {
        auto* kept = new vesmar_core::SecureString(std::move(text));
        const auto size = static_cast<gssize>(kept->size());
        GBytes* bytes = g_bytes_new_with_free_func(
            kept->data(), kept->size(), [](gpointer p) { delete static_cast<vesmar_core::SecureString*>(p); },
            kept);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
        g_object_unref(stream);
        webkit_uri_scheme_response_set_content_type(response, "application/json");
        webkit_uri_scheme_request_finish_with_response(held.get(), response);
        g_object_unref(response);
    });
}

// Room for at least `size` bytes. A new buffer asks for huge pages before its first byte is written: here
// touching fresh memory page by page costs far more than reading the bytes into it.
void grow(vesmar_core::SecureString& body, std::size_t size) {
    vesmar_core::SecureString larger;
    larger.reserve(std::max(size, 2 * body.capacity()));
    vesmar_core::advise_huge_pages(larger.data(), larger.capacity());
    larger.append(body);
    body = std::move(larger);
}

// The request's body, refused once it passes `limit` bytes rather than read on without end.
vesmar_core::Result<vesmar_core::SecureString> read_body(WebKitURISchemeRequest* request, std::size_t limit) {
    vesmar_core::SecureString body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream == nullptr) {
        return body;
    }
    constexpr std::size_t kChunk = 1 << 20;
    GError* error = nullptr;
    gssize read = 0;
    do {
        const std::size_t at = body.size();
        const std::size_t wanted = std::min(kChunk, limit + 1 - at);
        if (at + wanted > body.capacity()) {
            grow(body, at + wanted);
        }
        body.resize_and_overwrite(at + wanted, [&](char* data, std::size_t) {
            read = g_input_stream_read(stream, data + at, wanted, nullptr, &error);
            return at + static_cast<std::size_t>(std::max<gssize>(read, 0));
        });
    } while (read > 0 && body.size() <= limit);
    g_object_unref(stream);
    if (read < 0) {
        g_error_free(error);
        return vesmar_core::fail(kMalformedRequest);
    }
    if (body.size() > limit) {
        return vesmar_core::fail(kRequestTooLarge);
    }
    return body;
}

} // namespace

BridgeHost::BridgeHost(WebKitUserContentManager* content, const Permissions& permissions,
                       CommandHandler handler, ReplyObserver observer)
    : content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))), permissions_(permissions),
      handler_(std::move(handler)), observer_(std::move(observer)), token_(new_token()) {
    signal_ = g_signal_connect(content_, "script-message-with-reply-received::vesmar", G_CALLBACK(on_message),
                               this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, nullptr);
    const std::string allowed = std::string(kAppOriginPrefix) + "*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(injected_script(token_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
}

BridgeHost::~BridgeHost() {
    detach();
    g_signal_handler_disconnect(content_, signal_);
    g_object_unref(content_);
}

void BridgeHost::attach(WebKitWebView* view) {
    detach();
    view_ = view;
    // The view may go first: the pointer is cleared with it.
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    g_object_set_data(G_OBJECT(view_), kViewBridgeKey, this);
    load_signal_ = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    terminated_signal_ =
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

void BridgeHost::detach() {
    if (view_ == nullptr) {
        return;
    }
    g_signal_handler_disconnect(view_, load_signal_);
    g_signal_handler_disconnect(view_, terminated_signal_);
    g_object_set_data(G_OBJECT(view_), kViewBridgeKey, nullptr);
    bodies_.clear();
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    view_ = nullptr;
}

BridgeHost* BridgeHost::of_view(WebKitWebView* view) {
    return view != nullptr ? static_cast<BridgeHost*>(g_object_get_data(G_OBJECT(view), kViewBridgeKey))
                           : nullptr;
}

// Once the next document has committed, no script of the last one runs to name its bodies; a body taken
// before that belongs to the page that is going.
void BridgeHost::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        static_cast<BridgeHost*>(self)->bodies_.clear();
    }
}

void BridgeHost::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<BridgeHost*>(self)->bodies_.clear();
}

void BridgeHost::take_body(WebKitURISchemeRequest* request) {
    const Answer answer = body_answer(request);
    if (!carries_token(request)) {
        answer(bridge_reply(ReplyText(vesmar_core::fail(kCommandNotPermitted))));
        return;
    }
    auto body = read_body(request, kMaxBodyBytes);
    if (!body) {
        answer(bridge_reply(ReplyText(vesmar_core::fail(body.error()))));
        return;
    }
    const auto at = admitted(*body);
    if (!at) {
        answer(bridge_reply(ReplyText(vesmar_core::fail(kCommandNotPermitted))));
        return;
    }
    if (bodies_.size() >= kMaxWaitingBodies) {
        bodies_.erase(bodies_.begin());
    }
    const std::uint64_t number = next_body_++;
    bodies_.emplace(number, WaitingBody{std::move(*body), *at});
    vesmar_core::SecureString name(1, kBodyMark);
    const std::string digits = std::to_string(number);
    name.append(digits.begin(), digits.end());
    answer(std::move(name));
}

gboolean BridgeHost::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
    const Answer answer = message_answer(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
        answer(bridge_reply(ReplyText(vesmar_core::fail(kMalformedRequest))));
        return TRUE;
    }
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    static_cast<BridgeHost*>(self)->handle(std::string_view(data, size), answer);
    // The text may hold item secrets, and by now the request has been parsed out of it: this UTF-8
    // copy, made for us alone, is wiped before it goes (WebKit's own string is beyond our reach).
    vesmar_core::wipe(const_cast<char*>(data), size);
    g_bytes_unref(bytes);
    return TRUE;
}

bool BridgeHost::carries_token(WebKitURISchemeRequest* request) const {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* value = headers != nullptr ? soup_message_headers_get_one(headers, kTokenHeader) : nullptr;
    return value != nullptr &&
           vesmar_core::crypto::equal_constant_time(vesmar_core::crypto::as_bytes(std::string_view(value)),
                                                    vesmar_core::crypto::as_bytes(token_));
}

std::optional<std::size_t> BridgeHost::admitted(std::string_view text) const {
    const std::size_t newline = text.find('\n');
    const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    if (newline == std::string_view::npos || uri == nullptr || !is_app_uri(uri) ||
        !vesmar_core::crypto::equal_constant_time(vesmar_core::crypto::as_bytes(text.substr(0, newline)),
                                                  vesmar_core::crypto::as_bytes(token_))) {
        return std::nullopt;
    }
    return newline + 1;
}

void BridgeHost::handle(std::string_view text, const Answer& answer) {
    const auto at = admitted(text);
    if (!at) {
        answer(bridge_reply(ReplyText(vesmar_core::fail(kCommandNotPermitted))));
        return;
    }
    const std::string_view rest = text.substr(*at);
    if (!rest.starts_with(kBodyMark)) {
        dispatch(rest, answer);
        return;
    }
    std::uint64_t number = 0;
    const auto digits = rest.substr(1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    const auto found = bodies_.find(number);
    if (error != std::errc{} || end != digits.data() + digits.size() || found == bodies_.end()) {
        answer(bridge_reply(ReplyText(vesmar_core::fail(kMalformedRequest))));
        return;
    }
    // Wiped when it goes out of scope; the request's values have been copied out of it by then.
    const WaitingBody body = std::move(found->second);
    bodies_.erase(found);
    dispatch(std::string_view(body.text).substr(body.request_at), answer);
}

void BridgeHost::dispatch(std::string_view text, const Answer& answer) {
    const auto refuse = [&](std::string_view why) {
        answer(bridge_reply(ReplyText(vesmar_core::fail(why))));
    };
    auto request = parse_bridge_request(text);
    if (!request) {
        refuse(request.error());
        return;
    }
    if (request->kind != BridgeRequest::Kind::Invoke) {
        if (auto permitted = permit(permissions_, *request); !permitted) {
            refuse(permitted.error());
            return;
        }
        // Subscriptions live in the page's bridge; the native side sends every event to the page.
        answer(bridge_reply(ReplyText(vesmar_core::SecureString("null"))));
        return;
    }
    // A command goes to the host's bridge, which refuses a name off the permission list before the
    // dispatcher sees it, in the words the test host uses too.
    // The answer keeps its own references: an asynchronous command answers later, from its task.
    const std::string command = request->command;
    CommandReply on_reply = [answer, command, observer = observer_](ReplyText result) {
        if (observer) {
            observer(command, result);
        }
        answer(bridge_reply(result));
    };
    if (!handler_(command, std::move(request->args), std::move(on_reply))) {
        refuse(kCommandNotFound);
    }
}

void BridgeHost::emit(std::string_view event) {
    if (view_ == nullptr) {
        return;
    }
    const char* uri = webkit_web_view_get_uri(view_);
    if (uri == nullptr || !is_app_uri(uri)) {
        return;
    }
    vesmar_core::SecureString name;
    vesmar_core::append_json_string(name, event);
    std::string script = "window.__VESMAR_INTERNALS__ && window.__VESMAR_INTERNALS__.emit(";
    script.append(name.begin(), name.end());
    script += ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

} // namespace vesmar_app::shell
