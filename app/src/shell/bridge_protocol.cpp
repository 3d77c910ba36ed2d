/*
 * Turns a request's JSON text into a BridgeRequest, decides whether the permission list grants it,
 * and wraps a command's outcome as reply text. Parsing checks only the shape, permit() only the
 * grant, so a request needs both, in that order, before anything acts on it.
 */
#include "app/src/shell/bridge_protocol.h"

namespace vesmar_app::shell {

namespace {

using vesmar_core::Json;

// A missing member and one that is not a string both come back empty, so callers test for empty
// alone. The copy leaves the wiping buffer: fit for names, not for secrets.
std::string text_member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return {};
    }
    const auto& value = found->get_ref<const vesmar_core::SecureString&>();
    return {value.begin(), value.end()};
}

} // namespace

vesmar_core::Result<BridgeRequest> parse_bridge_request(std::string_view text) {
    // Refusing duplicate keys leaves no doubt which of two "command" members counts.
    auto parsed = vesmar_core::parse_json(text, vesmar_core::DuplicateKeys::Refuse);
    if (!parsed || !parsed->is_object()) {
        return vesmar_core::fail(kMalformedRequest);
    }
    const std::string kind = text_member(*parsed, "kind");
    BridgeRequest request;
    if (kind == "invoke") {
        request.kind = BridgeRequest::Kind::Invoke;
        request.command = text_member(*parsed, "command");
        const auto args = parsed->find("args");
        if (request.command.empty() || args == parsed->end() || !args->is_object()) {
            return vesmar_core::fail(kMalformedRequest);
        }
        request.args = std::move(*args);
    } else if (kind == "listen" || kind == "unlisten") {
        request.kind = kind == "listen" ? BridgeRequest::Kind::Listen : BridgeRequest::Kind::Unlisten;
        request.event = text_member(*parsed, "event");
        if (request.event.empty()) {
            return vesmar_core::fail(kMalformedRequest);
        }
    } else {
        return vesmar_core::fail(kMalformedRequest);
    }
    return request;
}

vesmar_core::Status permit(const Permissions& permissions, const BridgeRequest& request) {
    const bool granted = [&] {
        switch (request.kind) {
        case BridgeRequest::Kind::Invoke:
            return permissions.allows_command(request.command);
        case BridgeRequest::Kind::Listen:
            return permissions.event_listen;
        case BridgeRequest::Kind::Unlisten:
            return permissions.event_unlisten;
        }
        // Reached only by a value outside the enum, which is then refused.
        return false;
    }();
    if (!granted) {
        return vesmar_core::fail(kCommandNotPermitted);
    }
    return {};
}

vesmar_core::SecureString bridge_reply(const ReplyText& reply) {
    vesmar_core::SecureString text;
    if (reply) {
        // The wrapper adds seven characters, six in front and the closing brace, so the text never
        // regrows while it holds the value.
        text.reserve(reply->size() + 8);
        text += "{\"ok\":";
        text += *reply;
    } else {
        text += "{\"error\":";
        // Unlike the value, which is JSON already, the error is plain text and needs quoting and
        // escaping.
        vesmar_core::append_json_string(text, reply.error());
    }
    text += '}';
    return text;
}

} // namespace vesmar_app::shell
