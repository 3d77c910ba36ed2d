// Secrets must be overwritten before their memory goes back to the allocator, on every way they are
// released. The probe copies a block's bytes as it is freed; a plain std::string shows that it sees
// the real content, so zeros mean the owner wiped.
#include "tests/core/wipe/freed_memory_probe.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/json.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vesmar_core {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size) {
    return std::vector<std::uint8_t>(size, 0xA5);
}

bool all_zero(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Runs `release` and answers the watched block's bytes when it was freed.
template <class Release>
std::optional<std::vector<std::uint8_t>> freed_bytes(const void* block, std::size_t size, Release&& release) {
    freed_memory_probe::watch(block, size);
    release();
    if (!freed_memory_probe::freed()) {
        return std::nullopt;
    }
    return freed_memory_probe::bytes_at_free();
}

TEST(FreedMemoryProbe, SeesWhatAPlainStringLeavesBehind) {
    auto* text = new std::string(200, 'p');
    const auto bytes = freed_bytes(text->data(), text->size(), [&] { delete text; });
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::count(bytes->begin(), bytes->end(), std::uint8_t{'p'}), 200);
}

TEST(SecretBytesWipe, OnDestructionClearAndOverwrite) {
    {
        std::optional<SecretBytes> secret(std::in_place, pattern(64));
        const auto bytes = freed_bytes(secret->data(), 64, [&] { secret.reset(); });
        ASSERT_TRUE(bytes.has_value());
        EXPECT_TRUE(all_zero(*bytes));
    }
    {
        SecretBytes secret(pattern(64));
        const auto bytes = freed_bytes(secret.data(), 64, [&] { secret.clear(); });
        ASSERT_TRUE(bytes.has_value());
        EXPECT_TRUE(all_zero(*bytes));
    }
    {
        // The bytes past a truncated length still belong to the allocation and are wiped with it.
        std::optional<SecretBytes> secret(std::in_place, pattern(64));
        secret->truncate(10);
        const auto bytes = freed_bytes(secret->data(), 64, [&] { secret.reset(); });
        ASSERT_TRUE(bytes.has_value());
        EXPECT_TRUE(all_zero(*bytes));
    }
    {
        // Assigning over a secret releases its old buffer.
        SecretBytes secret(pattern(48));
        const auto bytes = freed_bytes(secret.data(), 48, [&] { secret = SecretBytes(pattern(16)); });
        ASSERT_TRUE(bytes.has_value());
        EXPECT_TRUE(all_zero(*bytes));
    }
    {
        // A move hands the buffer over without freeing it; its last owner wipes it.
        std::optional<SecretBytes> first(std::in_place, pattern(32));
        const auto* block = first->data();
        std::optional<SecretBytes> second(std::move(*first));
        const auto unfreed = freed_bytes(block, 32, [&] { first.reset(); });
        EXPECT_FALSE(unfreed.has_value());
        const auto bytes = freed_bytes(block, 32, [&] { second.reset(); });
        ASSERT_TRUE(bytes.has_value());
        EXPECT_TRUE(all_zero(*bytes));
    }
}

TEST(SecretTextWipe, OnDestructionAndTheSourceItWasTakenFrom) {
    {
        std::optional<SecretText> secret(std::in_place, std::string(80, 's'));
        const auto bytes = freed_bytes(secret->view().data(), 80, [&] { secret.reset(); });
        ASSERT_TRUE(bytes.has_value());
        EXPECT_TRUE(all_zero(*bytes));
    }
    {
        auto* source = new std::string(300, 't');
        source->resize(5); // the characters past the length are still in the buffer
        const auto* block = source->data();
        const auto capacity = source->capacity();
        const auto taken = SecretText::take(*source);
        EXPECT_EQ(taken.view(), "ttttt");
        const auto bytes = freed_bytes(block, capacity, [&] { delete source; });
        ASSERT_TRUE(bytes.has_value());
        EXPECT_TRUE(all_zero(*bytes));
    }
}

TEST(WipingAllocatorWipe, JsonStringsAndGrowingSecureStrings) {
    {
        std::optional<Json> value(std::in_place, Json::string_t(120, 'j'));
        const auto& text = value->get_ref<const Json::string_t&>();
        const auto bytes = freed_bytes(text.data(), 120, [&] { value.reset(); });
        ASSERT_TRUE(bytes.has_value());
        EXPECT_TRUE(all_zero(*bytes));
    }
    {
        auto parsed = parse_json(R"({"password":"hunter2-hunter2-hunter2-hunter2"})", DuplicateKeys::Refuse);
        ASSERT_TRUE(parsed.has_value());
        const auto& text = (*parsed)["password"].get_ref<const Json::string_t&>();
        const auto bytes = freed_bytes(text.data(), text.size(), [&] { parsed = Json(); });
        ASSERT_TRUE(bytes.has_value());
        EXPECT_TRUE(all_zero(*bytes));
    }
    {
        // Growth moves the characters to a new buffer; the old one must not keep a copy.
        SecureString text(40, 'q');
        const auto bytes = freed_bytes(text.data(), 40, [&] { text.append(1000, 'r'); });
        ASSERT_TRUE(bytes.has_value());
        EXPECT_TRUE(all_zero(*bytes));
    }
}

TEST(JsonParseWipe, LeavesNoCopyOfTheTextInFreedMemory) {
    // A decrypted item list is parsed from a wiping buffer; the reader must not keep copies of its
    // characters anywhere else, whether the text reads or not.
    const std::string secret = "geheim-wachtwoord-7f3a9c-dat-niemand-mag-zien";
    const std::string texts[] = {
        R"({"password":")" + secret + R"("})", R"([{"notes":")" + secret + R"(\n","title":"t"}])",
        R"({")" + secret + R"(":1})",          R"([")" + secret + R"(", x])",
        R"([")" + secret + R"(\q"])",          R"([")" + secret,
    };
    for (const auto& text : texts) {
        for (const auto mode : {DuplicateKeys::Refuse, DuplicateKeys::KeepLast}) {
            freed_memory_probe::search_freed_blocks_for(secret);
            { const auto parsed = parse_json(text, mode); }
            EXPECT_FALSE(freed_memory_probe::pattern_seen()) << text;
        }
    }
}

} // namespace
} // namespace vesmar_core
