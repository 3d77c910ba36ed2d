// Sealed files: per-purpose keys, file names, sealing and every refusal of opening.

#include "app/src/sessions/sealed.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/labels.h"

#include <gtest/gtest.h>

namespace {

using vesmar_app::sealed::Key;
using vesmar_app::sealed::Sealed;
namespace crypto = vesmar_core::crypto;
namespace labels = vesmar_core::labels;

// The two refusals mark different stages of open. kInvalid answers a wrong version, a malformed
// field or a size over the bound; kForeign answers fields that decode well but fail authentication
// under this key and label.
constexpr std::string_view kInvalid = "Ongeldig versleuteld bestand.";
constexpr std::string_view kForeign = "Dit bestand is beschadigd of hoort bij een andere kluis.";

crypto::Bytes bytes(std::string_view text) {
    return crypto::as_bytes(text);
}

// Folds both outcomes of open into one text, so a refusal that wrongly succeeds shows up as
// "opened" in the failure message.
std::string open_error(const Key& key, std::string_view aad, const Sealed& sealed, std::size_t bound) {
    auto opened = key.open(bytes(aad), sealed, bound);
    return opened ? std::string("opened") : opened.error();
}

// Members are initialised in declaration order, so session has to stay above draft, whose key is
// derived from it. Each test gets its own random vault.
class SealedTest : public ::testing::Test {
protected:
    vesmar_core::Session session = vesmar_core::Session::random_generation();
    Key draft = Key::for_session(session, labels::kEditorDraft);
};

TEST_F(SealedTest, KeysAndNamesAreHmacsOfTheVaultKey) {
    // The derivation, spelled out with the primitives: HMAC(vault key, label); HMAC(key, "vsm/file" 0x00
    // input).
    const auto key_bytes = crypto::hmac_sha256(session.key(), {bytes(labels::kEditorDraft)});
    // The zero byte is a part of its own because a string view made from a literal ends before the
    // first zero and would drop it.
    static constexpr std::uint8_t kZero[1] = {0};
    // The input is spelled out as "draft1" here while the first check below passes
    // labels::kDraftName, so that check also pins the constant's text. Changing it would change
    // the name under which an existing draft is looked up.
    const auto expected =
        crypto::hmac_sha256(key_bytes.span(), {bytes("vsm/file"), crypto::Bytes(kZero), bytes("draft1")});
    std::string hex;
    // Each byte gives its high half first, in lower case: 0x5a becomes "5a". The 32 bytes of the
    // HMAC make a name of 64 characters.
    for (auto b : expected.span()) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    EXPECT_EQ(draft.name(bytes(labels::kDraftName)), hex);
    EXPECT_EQ(draft.name(bytes("draft1")), draft.name(bytes("draft1")));
    EXPECT_NE(draft.name(bytes("draft1")), draft.name(bytes("draft2")));
    // Each of the next two comparisons changes one thing only, first the vault and then the label,
    // so each is shown to alter the name by itself.
    const auto other = vesmar_core::Session::random_generation();
    EXPECT_NE(Key::for_session(other, labels::kEditorDraft).name(bytes("draft1")),
              draft.name(bytes("draft1")));
    EXPECT_NE(Key::for_session(session, labels::kRetiredEnvelope).name(bytes("draft1")),
              draft.name(bytes("draft1")));
}

TEST_F(SealedTest, SealsFreshlyAndOpensOnlyForItsPurposeAndVault) {
    // The same plaintext under the same key and label is sealed twice; only a fresh iv per call
    // can make the two results differ.
    const auto a = draft.seal(bytes(labels::kEditorDraft), bytes("snapshot"));
    const auto b = draft.seal(bytes(labels::kEditorDraft), bytes("snapshot"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->version, 1);
    // This counts base64 characters: 12 bytes make four groups of four, without padding.
    EXPECT_EQ(a->iv.size(), 16u);
    EXPECT_NE(a->iv, b->iv);
    EXPECT_NE(a->data, b->data);
    auto opened = draft.open(bytes(labels::kEditorDraft), *a, 100);
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened->data()), opened->size()), "snapshot");

    // The key is right here and only the additional data differs, so the label given to seal must
    // be given to open as well.
    EXPECT_EQ(open_error(draft, labels::kDraftImage, *a, 100), kForeign);
    // From here the additional data is right and the key is wrong, once by vault and once by
    // purpose.
    const auto other = vesmar_core::Session::random_generation();
    EXPECT_EQ(open_error(Key::for_session(other, labels::kEditorDraft), labels::kEditorDraft, *a, 100),
              kForeign);
    EXPECT_EQ(open_error(Key::for_session(session, labels::kRetiredEnvelope), labels::kEditorDraft, *a, 100),
              kForeign);
    Sealed changed = *a;
    // The replacement is itself a base64 letter and always differs from the old one. The text
    // therefore still decodes, and the refusal comes from authentication rather than from the
    // field checks.
    changed.data[0] = changed.data[0] == 'A' ? 'B' : 'A';
    EXPECT_EQ(open_error(draft, labels::kEditorDraft, changed, 100), kForeign);
}

TEST_F(SealedTest, Bounds) {
    const std::size_t bound = 300;
    const std::vector<std::uint8_t> exact(bound, 7);
    const auto sealed = draft.seal(bytes("aad"), exact);
    ASSERT_TRUE(sealed);
    // Ciphertext and tag of exactly the bound plus 16 bytes open; one byte more does not.
    EXPECT_EQ(open_error(draft, "aad", *sealed, bound), "opened");
    // With its tag the sealed data is 316 bytes, or 424 characters. A bound of 299 allows 315
    // bytes but 598 characters, so the decoded size is what refuses it, not the text length.
    EXPECT_EQ(open_error(draft, "aad", *sealed, bound - 1), kInvalid);
    // A text longer than twice the bound is refused before it is decoded, even when it is no base64.
    Sealed text = *sealed;
    text.data = std::string(2 * bound + 1, '*');
    EXPECT_EQ(open_error(draft, "aad", text, bound), kInvalid);
    // Shorter than the tag: authentication fails.
    text.data = vesmar_core::encode_base64(std::vector<std::uint8_t>(15, 1));
    // Fifteen bytes are well-formed base64 within the bound, so they pass the field checks and get
    // the other refusal.
    EXPECT_EQ(open_error(draft, "aad", text, bound), kForeign);
}

TEST_F(SealedTest, RefusesMalformedFieldsAsInvalid) {
    const auto good = *draft.seal(bytes("aad"), bytes("x"));
    // Every case starts from a new copy of the good record, so changes never add up. Key and
    // additional data stay right, which leaves the changed field as the only reason for refusal.
    auto with = [&](auto change) {
        Sealed s = good;
        change(s);
        return open_error(draft, "aad", s, 100);
    };
    // Seal writes version 1, and both neighbours of it are refused.
    EXPECT_EQ(with([](Sealed& s) { s.version = 2; }), kInvalid);
    EXPECT_EQ(with([](Sealed& s) { s.version = 0; }), kInvalid);
    // Valid base64 of the wrong length: 16 bytes make 24 characters, where an iv is 12 bytes in 16
    // characters.
    EXPECT_EQ(with([](Sealed& s) { s.iv = vesmar_core::encode_base64(std::vector<std::uint8_t>(16, 0)); }),
              kInvalid);
    EXPECT_EQ(with([](Sealed& s) {
                  s.iv = "";
                  s.data = "";
              }),
              kInvalid);
    EXPECT_EQ(with([](Sealed& s) { s.iv.pop_back(); }), kInvalid);        // missing padding
    EXPECT_EQ(with([](Sealed& s) { s.data += "===="; }), kInvalid);       // surplus padding
    // A decoder that skips white space would get the original bytes back and open the file. The
    // break sits between two groups of four, so only a strict reading of the text refuses it.
    EXPECT_EQ(with([](Sealed& s) { s.data.insert(4, "\n"); }), kInvalid); // a line break inside
}

TEST_F(SealedTest, LongTextsAreDecodedInCanonicalPieces) {
    // Longer than the core's decoder takes in one piece.
    const std::vector<std::uint8_t> plaintext(13'000'000, 0x5a);
    // With the tag this is 13,000,016 bytes, which makes 4,333,339 groups or 17,333,356
    // characters. The bound of 64,000,000 used below is far above that, so size plays no part in
    // the results.
    const auto sealed = draft.seal(bytes("aad"), plaintext);
    ASSERT_TRUE(sealed);
    ASSERT_GT(sealed->data.size(), 16'000'000u);
    auto opened = draft.open(bytes("aad"), *sealed, 64'000'000);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size(), plaintext.size());
    // Padding in the middle of a long text is not canonical.
    Sealed padded = *sealed;
    // 16,000,000 is a multiple of four, so this index closes a group, the place where padding may
    // stand at the end of a text. Decoding the first 16,000,000 characters by themselves must not
    // let it pass.
    padded.data[15'999'999] = '=';
    EXPECT_EQ(open_error(draft, "aad", padded, 64'000'000), kInvalid);
}

TEST(SealedRecord, ReadsExactlyItsThreeKeys) {
    // Keys may come in any order; compact writes version, iv, data, while the generic value is
    // dumped alphabetically. An iv of four characters is accepted, since reading checks keys and
    // types and leaves the contents to open.
    auto read = Sealed::from_text(R"({"data":"ZA==","iv":"aXY=","version":1})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->compact(), R"({"version":1,"iv":"aXY=","data":"ZA=="})");
    EXPECT_EQ(*vesmar_core::dump_compact(read->to_value()), R"({"data":"ZA==","iv":"aXY=","version":1})");
    // An array is read by position: version, iv, data. 255 is the highest version that reads,
    // although open accepts only 1.
    auto array = Sealed::from_text(R"([255,"a","b"])");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->version, 255);
    // In turn: a missing, an extra and a repeated key, numbers outside 0 to 255, a fraction even
    // when its value is whole, wrong types, a short array and a bare string.
    for (std::string_view bad : {
             R"({"version":1,"iv":"a"})",
             R"({"version":1,"iv":"a","data":"b","extra":0})",
             R"({"version":1,"iv":"a","data":"b","data":"c"})",
             R"({"version":256,"iv":"a","data":"b"})",
             R"({"version":-1,"iv":"a","data":"b"})",
             R"({"version":1.0,"iv":"a","data":"b"})",
             R"({"version":1,"iv":null,"data":"b"})",
             R"({"version":1,"iv":"a","data":5})",
             R"([1,"a"])",
             R"("sealed")",
         }) {
        EXPECT_FALSE(Sealed::from_text(bad)) << bad;
    }
}

} // namespace
