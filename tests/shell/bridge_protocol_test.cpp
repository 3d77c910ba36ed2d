// The bridge's request format and its permission check, as the window applies them.
#include "app/src/shell/bridge_protocol.h"
#include "app/src/shell/compiled_page.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using vesmar_app::shell::bridge_reply;
using vesmar_app::shell::BridgeRequest;
using vesmar_app::shell::compiled_permissions;
using vesmar_app::shell::parse_bridge_request;
using vesmar_app::shell::permit;
using vesmar_app::shell::ReplyText;

// Copies the reply into a plain string, so that it can be compared with a literal and printed on
// failure.
std::string text(const vesmar_core::SecureString& value) {
    return {value.begin(), value.end()};
}

TEST(BridgeProtocol, ReadsTheThreeKindsOfRequest) {
    const auto invoke =
        parse_bridge_request(R"({"kind":"invoke","command":"unlock_vault","args":{"raw":{},"x":1}})");
    ASSERT_TRUE(invoke.has_value());
    EXPECT_EQ(invoke->kind, BridgeRequest::Kind::Invoke);
    EXPECT_EQ(invoke->command, "unlock_vault");
    // Counts the top-level members, "raw" and "x"; the empty object inside "raw" adds nothing.
    EXPECT_EQ(invoke->args.size(), 2U);
    const auto listen = parse_bridge_request(R"({"kind":"listen","event":"vesmar-backgrounded"})");
    ASSERT_TRUE(listen.has_value());
    EXPECT_EQ(listen->kind, BridgeRequest::Kind::Listen);
    EXPECT_EQ(listen->event, "vesmar-backgrounded");
    const auto unlisten = parse_bridge_request(R"({"kind":"unlisten","event":"vesmar-desktop-focused"})");
    ASSERT_TRUE(unlisten.has_value());
    EXPECT_EQ(unlisten->kind, BridgeRequest::Kind::Unlisten);
}

// Each text departs from the format in one way, such as args that are missing or a list, an empty
// or numeric command, a repeated key, an unknown kind, or text after the closing brace. They all
// give the same error.
TEST(BridgeProtocol, RefusesWhatTheBridgeScriptNeverSends) {
    for (const char* request : {
             "",
             "[]",
             R"({"kind":"invoke","command":"app_info"})",
             R"({"kind":"invoke","command":"app_info","args":[]})",
             R"({"kind":"invoke","command":"","args":{}})",
             R"({"kind":"invoke","command":7,"args":{}})",
             R"({"kind":"invoke","command":"app_info","command":"write_record","args":{}})",
             R"({"kind":"emit","event":"vesmar-backgrounded"})",
             R"({"kind":"listen"})",
             R"({"kind":"invoke","command":"app_info","args":{}} trailing)",
         }) {
        const auto parsed = parse_bridge_request(request);
        // Has to stop the test here, because error() may be read only when there is no value.
        ASSERT_FALSE(parsed.has_value()) << request;
        EXPECT_EQ(parsed.error(), vesmar_app::shell::kMalformedRequest);
    }
}

TEST(BridgeProtocol, ThePermissionListDecidesBeforeAnyHandler) {
    // The request is filled in by hand and not parsed, and its kind stays at the default, under
    // which permit judges the command name.
    BridgeRequest request;
    request.command = "clear_draft";
    EXPECT_TRUE(permit(compiled_permissions(), request).has_value());
    request.command = "Clear_draft";
    EXPECT_EQ(permit(compiled_permissions(), request).error(), vesmar_app::shell::kCommandNotPermitted);
    // The refused "Clear_draft" is still in the request. That it now passes shows that a listen
    // request is judged by the event permission and not by the command.
    request.kind = BridgeRequest::Kind::Listen;
    request.event = "vesmar-desktop-blurred";
    EXPECT_TRUE(permit(compiled_permissions(), request).has_value());
    // A copy, so switching off event_listen leaves the compiled permissions as they are for other
    // tests.
    vesmar_app::shell::Permissions without_events = compiled_permissions();
    without_events.event_listen = false;
    EXPECT_FALSE(permit(without_events, request).has_value());
}

TEST(BridgeProtocol, RepliesCarryTheValueTextOrTheErrorText) {
    // A value is already JSON text and goes in unchanged, without quotes around it.
    EXPECT_EQ(text(bridge_reply(ReplyText(vesmar_core::SecureString(R"({"a":[1,null]})")))),
              R"({"ok":{"a":[1,null]}})");
    // An error is plain text, so it is quoted and escaped: the line end in the message becomes a
    // backslash and an n in the reply.
    EXPECT_EQ(text(bridge_reply(ReplyText(vesmar_core::fail("Je kluis is \"vergrendeld\".\n")))),
              R"({"error":"Je kluis is \"vergrendeld\".\n"})");
}

} // namespace
