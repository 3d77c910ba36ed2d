#pragma once
// What travels between the bridge script (bridge.js) and the native side: one request as JSON text,
// one reply as JSON text. Kept free of GTK so that the window and the test host read requests and
// apply the permission list in one way.

#include "app/src/shell/permissions.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <string>
#include <string_view>

namespace vesmar_app::shell {

// The bridge's own refusals; the page only relies on the call failing.
inline constexpr std::string_view kCommandNotPermitted = "Deze opdracht is niet toegestaan in dit venster.";
inline constexpr std::string_view kMalformedRequest = "Ongeldig verzoek aan de app.";

struct BridgeRequest {
    enum class Kind { Invoke, Listen, Unlisten };
    Kind kind = Kind::Invoke;
    std::string command; // Invoke
    vesmar_core::Json args = vesmar_core::Json::object();
    std::string event; // Listen, Unlisten
};

// The request as the bridge script sends it; the malformed-request text for anything else (an
// argument value that is not an object included).
vesmar_core::Result<BridgeRequest> parse_bridge_request(std::string_view text);

// Whether the permission list grants the request; the refusal text otherwise. Runs before any native
// handler sees the request.
vesmar_core::Status permit(const Permissions& permissions, const BridgeRequest& request);

// A command's reply as the dispatcher gives it: the value as JSON text, or the error text.
using ReplyText = vesmar_core::Result<vesmar_core::SecureString>;

// {"ok": value} and {"error": "text"}. The value may hold secrets (an item list), so the text lives in
// a wiping buffer.
vesmar_core::SecureString bridge_reply(const ReplyText& reply);

} // namespace vesmar_app::shell
