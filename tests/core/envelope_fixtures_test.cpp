// Envelopes made by the independent implementation in tests/fixtures: our readers, writers, check and
// associated data must agree with it byte for byte, and the key derivation must open what it sealed.
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/kdf.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/envelope.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace vesmar_core {
namespace {

// Ends in a slash because file names are appended to it directly.
const std::string kDir = std::string(VESMAR_FIXTURES_DIR) + "/envelopes/";

// Opening at the end makes tellg the file size. A failed open gives -1, which max turns into an
// empty string instead of a huge length, and the EXPECT records the failure. Binary mode keeps
// line ends untouched for the byte comparisons.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_TRUE(in.good()) << path;
    std::string text(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

std::string hex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        // A plain char may be signed, and a byte such as 0xA7 would then give a negative index. As
        // unsigned it splits into 10 and 7, written "a7".
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::string text_of(const Json& value) {
    auto text = dump_compact(value);
    // A failed dump becomes an empty text, which then fails the comparison with the fixture.
    return text ? std::string(text->data(), text->size()) : std::string();
}

Json manifest() {
    auto value = parse_json(read_file(kDir + "manifest.json"), DuplicateKeys::Refuse);
    EXPECT_TRUE(value.has_value());
    // The EXPECT does not stop the run, so an unreadable manifest goes on as an empty array, which
    // the size check in the first test rejects.
    return value.value_or(Json::array());
}

// Throws when the key is absent or its value is no string, which ends the test at a malformed
// manifest entry.
std::string member(const Json& entry, const char* key) {
    const auto& text = entry.at(key).get_ref<const Json::string_t&>();
    return {text.data(), text.size()};
}

TEST(EnvelopeFixtures, ReadValidateAndWriteBackByteForByte) {
    const auto all = manifest();
    ASSERT_GE(all.size(), 12u);
    for (const auto& entry : all) {
        const std::string name = member(entry, "name");
        SCOPED_TRACE(name);
        const std::string compact = read_file(kDir + name + ".json");
        const auto envelope = Envelope::from_text(compact);
        ASSERT_TRUE(envelope.has_value()) << envelope.error();
        EXPECT_TRUE(envelope->validate().has_value());
        EXPECT_EQ(envelope->version, entry.at("version").get<std::uint64_t>());
        // Files are compared whole, without trimming, so a newline added at the end of a fixture
        // breaks the match.
        EXPECT_EQ(envelope->compact(), compact);
        EXPECT_EQ(envelope->pretty(), read_file(kDir + name + ".pretty.json"));
        EXPECT_EQ(text_of(envelope->to_value()), read_file(kDir + name + ".sorted.json"));
        // Spacing and member order differ between the three layouts, yet each must read back to an
        // equal envelope.
        EXPECT_EQ(Envelope::from_text(read_file(kDir + name + ".pretty.json")), envelope);
        EXPECT_EQ(Envelope::from_text(read_file(kDir + name + ".sorted.json")), envelope);

        const auto aad = envelope->aad();
        ASSERT_TRUE(aad.has_value());
        EXPECT_EQ(hex(*aad), read_file(kDir + name + ".aad.hex"));
        // Counts raw bytes, so it is half the length of the hex text.
        EXPECT_EQ(aad->size(), entry.at("aadLength").get<std::uint64_t>());
    }
}

// Where the vault key is the password's derivation, our derivation and associated data must open the
// data the other implementation sealed, to the item list it put in.
TEST(EnvelopeFixtures, DerivedKeyOpensTheData) {
    for (const auto& entry : manifest()) {
        // Entries that open in another way are skipped, since their data key is not the derived
        // one.
        if (member(entry.at("opensBy"), "password") != "derivation") {
            continue;
        }
        const std::string name = member(entry, "name");
        SCOPED_TRACE(name);
        const auto envelope = Envelope::from_text(read_file(kDir + name + ".json"));
        ASSERT_TRUE(envelope.has_value());
        // Salt and nonce have fixed sizes, so decode is told to refuse any other length; the data
        // may have any.
        const auto salt = decode(envelope->kdf.salt, kSaltSize);
        const auto nonce = decode(envelope->cipher.iv, crypto::kNonceSize);
        auto data = decode(envelope->data);
        ASSERT_TRUE(salt && nonce && data);
        const std::string password = member(entry, "password");
        const auto key = derive_key(crypto::as_bytes(password), *salt);
        const auto aad = envelope->aad();
        ASSERT_TRUE(aad.has_value());
        // Decrypts inside `data`, so the plaintext may be read only after this succeeds.
        ASSERT_TRUE(crypto::aes_gcm_open_in_place(key.span(), *nonce, crypto::as_bytes(*aad), *data));
        // The tag still occupies the last kTagSize bytes and has to be cut off.
        const std::string plaintext(data->begin(), data->end() - crypto::kTagSize);
        EXPECT_EQ(plaintext, text_of(entry.at("entries")));
    }
}

} // namespace
} // namespace vesmar_core
