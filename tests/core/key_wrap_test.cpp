/*
 * Tests the sealing of one 32-byte key under another, with associated data built from a label and
 * the salt text. wrap_aad makes that data, seal_key returns a pair of base64 texts (first the IV,
 * second the sealed key), and open_key needs both of them, the same wrapping key and the same
 * associated data to give the key back. The tests seal once or twice and then open with everything
 * right, with one thing altered, or with a wrong length.
 */
#include "tests/core/vault_fixtures.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/key_wrap.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/labels.h"

#include <gtest/gtest.h>
#include <vector>

namespace vesmar_core {
namespace {

using vesmar_test::flip_bit;

// 44 characters is the length of 32 bytes in padded base64. The salt enters the associated data as
// this text and is not decoded first.
const std::string kSaltText = "c2FsdHNhbHRzYWx0c2FsdHNhbHRzYWx0c2FsdHNhbHQ=";

// The layout is 27 label bytes, one zero byte and 44 characters of salt, 72 in all. The fixed
// offsets hold because the four labels are equally long.
TEST(WrapAad, IsLabelZeroByteAndSaltText) {
    ASSERT_EQ(kSaltText.size(), 44u);
    for (const auto label : {labels::kPasswordWrapV6, labels::kPasswordWrapV1, labels::kRecoveryWrapV6,
                             labels::kRecoveryWrapV1}) {
        const auto aad = wrap_aad(label, kSaltText);
        ASSERT_EQ(aad.size(), 72u);
        EXPECT_EQ(aad.substr(0, 27), label);
        EXPECT_EQ(aad[27], '\0');
        EXPECT_EQ(aad.substr(28), kSaltText);
    }
}

// GoogleTest builds a new fixture object for each test, so every test works with its own random
// keys.
class KeyWrap : public ::testing::Test {
protected:
    SecretBytes wrapping_key = crypto::random_secret(32);
    SecretBytes vault_key = crypto::random_secret(32);
    std::string aad = wrap_aad(labels::kPasswordWrapV6, kSaltText);
};

// A 12-byte IV gives 16 base64 characters, and 48 sealed bytes, 16 more than the key itself, give
// 64. Sealing the same key twice must differ in both parts.
TEST_F(KeyWrap, OpensWhatItSealedAndEachSealIsFresh) {
    const auto first = seal_key(wrapping_key.span(), vault_key.span(), aad);
    const auto second = seal_key(wrapping_key.span(), vault_key.span(), aad);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->first.size(), 16u);
    EXPECT_EQ(first->second.size(), 64u);
    EXPECT_NE(first->first, second->first);
    EXPECT_NE(first->second, second->second);
    for (const auto* sealed : {&*first, &*second}) {
        const auto opened = open_key(wrapping_key.span(), sealed->first, sealed->second, aad);
        ASSERT_TRUE(opened);
        EXPECT_TRUE(crypto::equal_constant_time(opened->span(), vault_key.span()));
    }
}

TEST_F(KeyWrap, EveryAlteredInputFailsWithTheInvalidVaultMessage) {
    const auto sealed = *seal_key(wrapping_key.span(), vault_key.span(), aad);
    const auto other_key = crypto::random_secret(32);
    // ASSERT_FALSE returns from this lambda only, so after one wrongly accepted input the test
    // still goes on to the remaining ones.
    const auto expect_refused = [&](std::span<const std::uint8_t> key, std::string_view iv,
                                    std::string_view data, std::string_view associated) {
        const auto opened = open_key(key, iv, data, associated);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), messages::kInvalidVault);
    };
    expect_refused(other_key.span(), sealed.first, sealed.second, aad);
    expect_refused(wrapping_key.span(), sealed.first, sealed.second,
                   wrap_aad(labels::kPasswordWrapV1, kSaltText));
    expect_refused(wrapping_key.span(), sealed.first, sealed.second,
                   wrap_aad(labels::kPasswordWrapV6, flip_bit(kSaltText, 0)));
    // The bounds here and below count decoded bytes, not base64 characters: 12 * 8 = 96 flips for
    // the IV and 48 * 8 = 384 for the sealed key.
    for (std::size_t bit = 0; bit < 12 * 8; ++bit) {
        expect_refused(wrapping_key.span(), flip_bit(sealed.first, bit), sealed.second, aad);
    }
    for (std::size_t bit = 0; bit < 48 * 8; ++bit) {
        expect_refused(wrapping_key.span(), sealed.first, flip_bit(sealed.second, bit), aad);
    }
}

TEST_F(KeyWrap, RefusesWrongLengthsAndNonCanonicalText) {
    const auto sealed = *seal_key(wrapping_key.span(), vault_key.span(), aad);
    const std::vector<std::uint8_t> iv = *decode(sealed.first);
    const std::vector<std::uint8_t> data = *decode(sealed.second);
    // Cuts the bytes or pads them with zeros and encodes them again, so the result is well-formed
    // base64 and only its length is wrong.
    const auto resized = [](std::vector<std::uint8_t> bytes, std::size_t size) {
        bytes.resize(size);
        return encode_base64(bytes);
    };
    struct Case {
        std::string iv;
        std::string data;
    };
    const Case cases[] = {
        {resized(iv, 11), sealed.second},
        {resized(iv, 13), sealed.second},
        {sealed.first, resized(data, 47)},
        {sealed.first, resized(data, 49)},
        {sealed.first.substr(0, 15), sealed.second},
        {sealed.first, sealed.second + "\n"},
        {"", sealed.second},
    };
    for (const auto& c : cases) {
        const auto opened = open_key(wrapping_key.span(), c.iv, c.data, aad);
        ASSERT_FALSE(opened) << c.iv << " " << c.data;
        EXPECT_EQ(opened.error(), messages::kInvalidVault);
    }
    // Key lengths are checked on both sides: 31 bytes are refused as a wrapping key when opening
    // and sealing, and as the key to be sealed.
    EXPECT_FALSE(open_key(wrapping_key.span().first(31), sealed.first, sealed.second, aad));
    EXPECT_FALSE(seal_key(wrapping_key.span().first(31), vault_key.span(), aad));
    EXPECT_FALSE(seal_key(wrapping_key.span(), vault_key.span().first(31), aad));
}

} // namespace
} // namespace vesmar_core
