#include "app/src/shell/bridge_host.h"

#include "app/src/shell/app_scheme.h"
#include "app/src/shell/bridge_protocol.h"
#include "app/src/shell/bridge_script.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/lower_hex.h"

#include <array>
#include <cstdint>

namespace vesmar_app::shell {

namespace {

constexpr const char* kHandlerName = "vesmar";
constexpr std::string_view kCommandNotFound = "Deze opdracht bestaat niet.";

std::string new_token() {
    std::array<std::uint8_t, 32> bytes{};
    vesmar_core::crypto::random_bytes(bytes);
    std::string token;
    vesmar_core::lower_hex(token, bytes);
    return token;
}

std::string injected_script(const std::string& token) {
    // The handler is taken before any page script runs, and the token stays inside this closure.
    std::string script = "(";
    script += bridge_script_source();
    script += ")((() => { const handler = window.webkit.messageHandlers.vesmar; const token = '";
    script += token;
    script += "'; return (text) => handler.postMessage(token + '\\n' + text); })());\n";
    return script;
}

// One pending reply: the page's promise and the script context it belongs to. Replies may come from
// any thread; the web view is touched on the main thread alone.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    vesmar_core::SecureString text;
};

gboolean deliver_on_main_thread(gpointer data) {
    auto* pending = static_cast<PendingReply*>(data);
    GBytes* bytes = g_bytes_new_static(pending->text.data(), pending->text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(pending->context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
    return G_SOURCE_REMOVE;
}

void free_pending(gpointer data) {
    auto* pending = static_cast<PendingReply*>(data);
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->context);
    delete pending;
}

void answer(WebKitScriptMessageReply* reply, JSCContext* context, vesmar_core::SecureString text) {
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(context)), std::move(text)};
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_on_main_thread, pending, free_pending);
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
    g_signal_handler_disconnect(content_, signal_);
    g_object_unref(content_);
}

void BridgeHost::attach(WebKitWebView* view) {
    view_ = view;
}

void BridgeHost::detach() {
    view_ = nullptr;
}

gboolean BridgeHost::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
    if (!jsc_value_is_string(value)) {
        answer(reply, jsc_value_get_context(value),
               bridge_reply(ReplyText(vesmar_core::fail(kMalformedRequest))));
        return TRUE;
    }
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    static_cast<BridgeHost*>(self)->handle(std::string_view(data, size), jsc_value_get_context(value), reply);
    g_bytes_unref(bytes);
    return TRUE;
}

void BridgeHost::handle(std::string_view text, JSCContext* context, WebKitScriptMessageReply* reply) {
    const auto refuse = [&](std::string_view why) {
        answer(reply, context, bridge_reply(ReplyText(vesmar_core::fail(why))));
    };
    const std::size_t newline = text.find('\n');
    const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    if (newline == std::string_view::npos || uri == nullptr || !is_app_uri(uri) ||
        !vesmar_core::crypto::equal_constant_time(vesmar_core::crypto::as_bytes(text.substr(0, newline)),
                                                  vesmar_core::crypto::as_bytes(token_))) {
        refuse(kCommandNotPermitted);
        return;
    }
    auto request = parse_bridge_request(text.substr(newline + 1));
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
        answer(reply, context, bridge_reply(ReplyText(vesmar_core::SecureString("null"))));
        return;
    }
    // A command goes to the host's bridge, which refuses a name off the permission list before the
    // dispatcher sees it, in the words the test host uses too.
    // The reply channel keeps its own references: an asynchronous command answers later, from its task.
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
    const std::string command = request->command;
    CommandReply on_reply = [channel, command, observer = observer_](ReplyText result) {
        if (observer) {
            observer(command, result);
        }
        answer(channel->reply, channel->context, bridge_reply(result));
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
