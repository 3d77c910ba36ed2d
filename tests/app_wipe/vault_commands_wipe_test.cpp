// An item list on its way through the bridge, into a save and back out of an unlock, leaves no readable
// copy in freed memory: the dispatcher takes its arguments out of the parsed request rather than copying
// them, and what it takes, or moves on into the core, is still wiped where it is freed.
#include "app/src/dispatcher/bridge.h"
#include "app/src/shell/bridge_protocol.h"
#include "tests/core/wipe/freed_memory_probe.h"
#include "tests/support/fake_app.h"

#include <future>
#include <gtest/gtest.h>
#include <string>

namespace {

using vesmar_core::Json;
using vesmar_core::SecureString;

constexpr std::string_view kPassphrase = "a passphrase long enough for the vault";
// Only the item list holds it: longer than a short string keeps in place, so it lives on the heap.
constexpr std::string_view kItemPassword = "the item's password that no freed block may hold";

Json item_list() {
    Json list = Json::array();
    for (int i = 0; i < 3; ++i) {
        list.push_back({{"id", "00000000-0000-4000-8000-00000000000" + std::to_string(i)},
                        {"title", "Item " + std::to_string(i)},
                        {"username", "anna@example.org"},
                        {"password", kItemPassword},
                        {"url", "https://example.org/login"},
                        {"notes", "notes"},
                        {"createdAt", "2026-12-05T09:04:07Z"},
                        {"updatedAt", "2026-12-05T09:04:07Z"},
                        {"favorite", i == 0}});
    }
    return list;
}

// A call as the window's bridge makes it: the request text read, the command run through the host's
// bridge, the reply's text parsed back. An asynchronous command is waited for.
Json call(vesmar_app::App& app, std::string_view command, Json args) {
    Json request = Json::object();
    request["kind"] = "invoke";
    request["command"] = command;
    request["args"] = std::move(args);
    const auto text = vesmar_core::dump_compact(request);
    request = nullptr;
    EXPECT_TRUE(text.has_value());
    auto parsed = vesmar_app::shell::parse_bridge_request(std::string_view(text->data(), text->size()));
    EXPECT_TRUE(parsed.has_value());
    if (!text || !parsed) {
        return nullptr;
    }
    std::promise<SecureString> replied;
    auto reply = replied.get_future();
    vesmar_app::bridge::invoke(
        app, parsed->command, std::move(parsed->args),
        [&replied](vesmar_app::Reply r) { replied.set_value(vesmar_app::shell::bridge_reply(r)); });
    const SecureString answer = reply.get();
    auto value = vesmar_core::parse_json(std::string_view(answer.data(), answer.size()),
                                         vesmar_core::DuplicateKeys::Refuse);
    EXPECT_TRUE(value && value->contains("ok")) << std::string(answer.data(), answer.size());
    return value && value->contains("ok") ? std::move((*value)["ok"]) : Json();
}

TEST(VaultCommandsWipe, ASaveAndAnUnlockThroughTheBridge) {
    vesmar_test::FakeApp host;
    const Json created = call(host.app, "create_vault", {{"passphrase", kPassphrase}});
    ASSERT_TRUE(created.contains("key") && created.contains("envelope"));

    freed_memory_probe::search_freed_blocks_for(kItemPassword);
    Json sealed;
    {
        sealed = call(host.app, "encrypt_entries",
                      {{"sessionId", created["key"]},
                       {"kdf", created["envelope"]["kdf"]},
                       {"entries", item_list()},
                       {"base", created["envelope"]}});
        ASSERT_TRUE(sealed.contains("data"));
    }
    EXPECT_FALSE(freed_memory_probe::pattern_seen()) << "encrypt_entries";

    freed_memory_probe::search_freed_blocks_for(kItemPassword);
    {
        const Json opened = call(host.app, "unlock_vault", {{"raw", sealed}, {"passphrase", kPassphrase}});
        ASSERT_TRUE(opened.contains("entries"));
        ASSERT_EQ(opened["entries"].size(), 3u);
        EXPECT_EQ(opened["entries"][2]["password"], kItemPassword);
    }
    EXPECT_FALSE(freed_memory_probe::pattern_seen()) << "unlock_vault";
}

} // namespace
