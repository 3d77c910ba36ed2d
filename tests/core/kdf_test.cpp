#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/kdf.h"
#include "vesmar-core/src/crypto/pbkdf2.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/records.h"

#include <array>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace vesmar_core {
namespace {

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::array<std::uint8_t, 32> counting_salt() {
    std::array<std::uint8_t, 32> salt{};
    std::iota(salt.begin(), salt.end(), std::uint8_t{0});
    return salt;
}

// Expected values from Python's hashlib.pbkdf2_hmac("sha256", password, bytes(range(32)), 600000, 32).
TEST(DeriveKey, MatchesAnIndependentPbkdf2At600000Iterations) {
    struct Case {
        std::string password;
        const char* key;
    };
    const Case cases[] = {
        {"Proef-wachtwoord \xE2\x9C\x93 2024",
         "1c88fac59cc7ccc525dc86b8698cc04800a9f3f30f74dad6a695a343b9a212f4"},
        // Longer than SHA-256's 64-byte block: HMAC hashes the key first.
        {std::string(100, 'x'), "d95d2b1fdcc97c0a162695119f626bc38d2a4830d7d9f3916d0d1c6c6a3facda"},
    };
    const auto salt = counting_salt();
    for (const auto& c : cases) {
        const auto key = derive_key(crypto::as_bytes(c.password), salt);
        EXPECT_EQ(key.size(), 32u);
        EXPECT_EQ(hex(key.span()), c.key) << c.password;
    }
}

TEST(DeriveKey, UsesThePasswordBytesExactlyAsTyped) {
    const auto salt = counting_salt();
    const auto base = hex(derive_key(crypto::as_bytes("caf\xC3\xA9"), salt).span());
    for (const char* variant : {"caf\xC3\xA9 ", "CAF\xC3\x89", "cafe\xCC\x81"}) {
        EXPECT_NE(hex(derive_key(crypto::as_bytes(variant), salt).span()), base) << variant;
    }
}

// Both derivation engines are held to OpenSSL's PKCS5_PBKDF2_HMAC and to published answers. Each engine
// runs as its own test instance, so the SHA-extension path is checked wherever the processor has it and
// the library path everywhere.
class Pbkdf2Engine : public ::testing::TestWithParam<pbkdf2::Engine> {
protected:
    void SetUp() override {
        if (GetParam() == pbkdf2::Engine::intrinsics && !pbkdf2::intrinsics_available()) {
            GTEST_SKIP() << "this processor has no SHA extensions";
        }
    }
};

// RFC 7914 section 11 gives the first two; the others (from Python's hashlib) sit at the edges of the
// first HMAC's padding (a salt tail that just fits one block, and one that needs a second) and of the
// HMAC key (63, 64 and 65 bytes, a hashed long key, an empty one), and ask for output that is not a
// whole number of blocks.
TEST_P(Pbkdf2Engine, GivesTheKnownAnswers) {
    struct Case {
        std::string password;
        std::string salt;
        std::uint32_t iterations;
        const char* key;
    };
    const Case cases[] = {
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        {"", "salt", 1, "f135c27993baf98773c5cdb40a5706ce6a345cde61b000a67858650cd6a324d7"},
        {std::string(63, 'x'),
         [] {
             std::string s;
             for (int i = 0; i < 13; ++i) {
                 s += "NaCl";
             }
             return s;
         }(),
         2, "b3554881efc7cb908292bee5f015575d879d8691699ed56c2667822e50c7c986"},
        {std::string(64, 'y'), std::string(51, 'z'), 3,
         "de0ffc36a65c9dbed5fd13225c59fc5a57847a48e7f456ccbdc3e4ac365e69df"},
        {std::string(65, 'w'), "", 5, "eb746faf13cfe109c580493fd6c18fd2420ec575119c973dead756eeb4f383fa"},
        {std::string(200, 'k'), std::string(64, 's'), 7,
         "1970ff91f311a589a67e2ed654e7791a9d42d0ba19f4ff7f73a0e8b657802b5d28"},
        {"pw", std::string(130, 'q'), 1000,
         "b65f3a1ad3c33efccf60ad448d349c3b6b750f9dd0bb2c9385ae89ddb4d81044dd5d379c9661abc2c0f5f27929d8e6"
         "34ca287f6aec49e1bc701253c858277fa235c6e66d473e78249ab84c7d4b8609bd7402fe6b57f1f50972f3be8550cc49"},
    };
    for (const auto& c : cases) {
        const std::size_t length = std::string_view(c.key).size() / 2;
        const auto key = pbkdf2::derive(crypto::as_bytes(c.password), crypto::as_bytes(c.salt), c.iterations,
                                        length, GetParam());
        EXPECT_EQ(hex(key.span()), c.key) << c.password.size() << "-byte password, " << c.salt.size()
                                          << "-byte salt, " << c.iterations << " iterations";
    }
}

// Random passwords, salts, iteration counts and lengths against OpenSSL, from a fixed seed so that a
// failure can be repeated; the sizes cross every block edge of the key and of the salt's padding.
TEST_P(Pbkdf2Engine, AgreesWithOpenSslOnRandomInputs) {
    std::mt19937 random(20261216);
    const auto draw = [&](std::uint32_t low, std::uint32_t high) {
        return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> password(draw(0, 160));
        std::vector<std::uint8_t> salt(draw(0, 200));
        for (auto* bytes : {&password, &salt}) {
            for (auto& b : *bytes) {
                b = static_cast<std::uint8_t>(draw(0, 255));
            }
        }
        const auto iterations = round % 10 == 0 ? draw(1000, 5000) : draw(1, 40);
        const std::size_t length = draw(1, 100);
        const auto expected = crypto::pbkdf2_sha256(password, salt, iterations, length);
        const auto key = pbkdf2::derive(password, salt, iterations, length, GetParam());
        ASSERT_EQ(hex(key.span()), hex(expected.span()))
            << "round " << round << ": " << password.size() << "-byte password, " << salt.size()
            << "-byte salt, " << iterations << " iterations, " << length << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(, Pbkdf2Engine,
                         ::testing::Values(pbkdf2::Engine::intrinsics, pbkdf2::Engine::library),
                         [](const ::testing::TestParamInfo<pbkdf2::Engine>& engine) {
                             return engine.param == pbkdf2::Engine::intrinsics ? "Intrinsics" : "Library";
                         });

TEST(FreshKdf, IsAValidRecordWithANewSaltEachTime) {
    const auto first = fresh_kdf();
    const auto second = fresh_kdf();
    EXPECT_EQ(first.name, "PBKDF2");
    EXPECT_EQ(first.hash, "SHA-256");
    EXPECT_EQ(first.iterations, 600000u);
    EXPECT_EQ(first.salt.size(), 44u);
    EXPECT_TRUE(decode(first.salt, 32).has_value());
    EXPECT_NE(first.salt, second.salt);
    std::string compact;
    write_compact(compact, first);
    EXPECT_EQ(compact.size(), 108u);
}

} // namespace
} // namespace vesmar_core
