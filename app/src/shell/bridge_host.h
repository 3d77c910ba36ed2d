#pragma once
// The native end of the bridge in the window: injects the bridge script into the app's main frame,
// receives its requests through a script message handler with reply, or a large one as the body of a
// POST to the app scheme's bridge address, applies the permission list and hands permitted commands
// to the command handler; sends events to the page.

#include "app/src/shell/bridge_protocol.h"
#include "app/src/shell/permissions.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace vesmar_app::shell {

// Called exactly once per handled command, from any thread.
using CommandReply = std::move_only_function<void(ReplyText)>;
// Answers false when it did not take the call; the bridge then answers that the command does not exist.
using CommandHandler =
    std::function<bool(std::string_view command, vesmar_core::Json args, CommandReply reply)>;
// Test builds only: told of every command reply before it goes to the page.
using ReplyObserver =
    std::function<void(std::string_view command, const vesmar_core::Result<vesmar_core::Json>&)>;

class BridgeHost {
public:
    BridgeHost(WebKitUserContentManager* content, const Permissions& permissions, CommandHandler handler,
               ReplyObserver observer = {});
    ~BridgeHost();
    BridgeHost(const BridgeHost&) = delete;
    BridgeHost& operator=(const BridgeHost&) = delete;

    // The view whose main frame the requests must come from; events go to it too.
    void attach(WebKitWebView* view);
    void detach();

    // The bridge attached to `view`, if any: the app scheme hands it the requests that come as a body.
    static BridgeHost* of_view(WebKitWebView* view);

    // Main thread only. A POST to the bridge address from the attached view: the body is read up to
    // its limit and goes through the same checks as a message. Its request then waits for the message
    // that the response names, whose reply is the request's reply; a refusal is the response itself.
    void take_body(WebKitURISchemeRequest* request);

    // Main thread only. Sends a payload-free event to the page when it shows an app document.
    void emit(std::string_view event);

    // Where one request's reply goes; called once, from any thread.
    using Answer = std::function<void(vesmar_core::SecureString)>;

private:
    static gboolean on_message(WebKitUserContentManager* content, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self);
    // The page that a body came from is gone: another document committed, or the web process ended.
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer self);
    // Whether a POST's header holds the token; only then is its body read.
    bool carries_token(WebKitURISchemeRequest* request) const;
    // Where the request's text starts behind the token line, when the token is right and the view
    // shows an app document.
    std::optional<std::size_t> admitted(std::string_view text) const;
    // A message: a request, or the name of a body that waits for its reply.
    void handle(std::string_view text, const Answer& answer);
    // An admitted request's text: read, checked against the permission list and handed on.
    void dispatch(std::string_view text, const Answer& answer);

    struct WaitingBody {
        vesmar_core::SecureString text;
        std::size_t request_at;
    };

    WebKitUserContentManager* content_;
    const Permissions& permissions_;
    CommandHandler handler_;
    ReplyObserver observer_;
    WebKitWebView* view_ = nullptr;
    // A fresh secret for each run, known only to the injected script: a request without it did not
    // come from the bridge of the app's main frame.
    std::string token_;
    gulong signal_ = 0;
    gulong load_signal_ = 0;
    gulong terminated_signal_ = 0;
    // Each holds a request's text, which may hold every item in the clear: none outlives its page.
    std::map<std::uint64_t, WaitingBody> bodies_;
    std::uint64_t next_body_ = 1;
};

} // namespace vesmar_app::shell
