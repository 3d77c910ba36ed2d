/*
 * Checks the envelope's written texts byte for byte, the additional authenticated data built from
 * it, and what reading and validation accept. A test usually starts from a sample envelope, chosen
 * by version and by which wraps it has, and changes one member or one piece of its text, so that a
 * failure points at that change. The expected texts are spelled out here, not produced by the code
 * under test. Reading and validation are separate steps: an envelope can be read and still fail
 * validate, and several tests depend on that split. The tests change no shared state, so their
 * order does not matter.
 */
#include "tests/core/envelope_samples.h"
#include "vesmar-core/src/formats/envelope.h"
#include "vesmar-core/src/messages/message.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vesmar_core {
namespace {

using samples::envelope;

// Stops after the cipher object, without the closing brace of the whole, so that a test can add
// either "}" or the two wrap members. The cipher has a name but no iv, as in the authenticated
// form. Building it at start-up from the samples works because those are inline variables defined
// earlier in this translation unit.
const std::string kHeaderV6Start =
    R"({"format":"orvel-vault","version":6,"kdf":{"name":"PBKDF2","hash":"SHA-256","iterations":600000,"salt":")" +
    samples::kKdfSalt + R"("},"cipher":{"name":"AES-GCM"})";
// Members in the envelope's own order (salt, iv, data), not sorted. The generic value sorts them,
// so its test spells out its own text and cannot use this one.
const std::string kWrapCompact = R"({"salt":")" + samples::kWrapSalt + R"(","iv":")" + samples::kWrapIv +
                                 R"(","data":")" + samples::kWrapData + "\"}";
const std::string kRecoveryCompact =
    R"({"iv":")" + samples::kRecoveryIv + R"(","data":")" + samples::kRecoveryData + "\"}";

// Turns a value into a plain string that gtest can compare and print. A value that cannot be
// written, such as one holding text that is not UTF-8, becomes a marker that equals no JSON text,
// so the comparison fails with a readable message and an empty result is never dereferenced.
std::string text_of(const Json& value) {
    auto text = dump_compact(value);
    return text ? std::string(text->data(), text->size()) : std::string("<unwritable>");
}

// Parses as a generic value in which a repeated key is allowed and its last value counts, unlike
// Envelope::from_text, which refuses repeats. A parse failure is recorded without stopping the
// test, and the caller goes on with a null value.
Json keep_last(std::string_view text) {
    auto value = parse_json(text, DuplicateKeys::KeepLast);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(Json());
}

// Changes the first match only. In a compact envelope the first "data": is therefore the
// envelope's own, because the wraps with their data members come later. A pattern that is not
// found fails the test, so a case cannot pass by accident on unchanged text.
std::string replace(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT_NE does not stop the function, and std::string::replace throws when the position is
    // npos, so the missing match has to be skipped here.
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(EnvelopeWriting, CompactFormListsMembersInFormatOrderAndLeavesAbsentWrapsOut) {
    // Everything up to and including data, without the closing brace, since the wraps follow data
    // in this form. Only the version digit differs for versions 5 and 4, so those texts are
    // derived from this one.
    const std::string head = R"({"format":"orvel-vault","version":6,"kdf":{"name":"PBKDF2","hash":"SHA-256",)"
                             R"("iterations":600000,"salt":")" +
                             samples::kKdfSalt + R"("},"cipher":{"name":"AES-GCM","iv":")" +
                             samples::kCipherIv + R"("},"data":")" + samples::kData + "\"";
    EXPECT_EQ(envelope(6, true, true).compact(),
              head + ",\"recovery\":" + kRecoveryCompact + ",\"passwordWrap\":" + kWrapCompact + "}");
    // An absent wrap leaves no member behind, not even a null. The authenticated form differs
    // here: it writes null in version 6.
    EXPECT_EQ(envelope(6, false, true).compact(), head + ",\"passwordWrap\":" + kWrapCompact + "}");
    EXPECT_EQ(envelope(5, true, false).compact(),
              replace(head, "\"version\":6", "\"version\":5") + ",\"recovery\":" + kRecoveryCompact + "}");
    EXPECT_EQ(envelope(4, false, false).compact(), replace(head, "\"version\":6", "\"version\":4") + "}");
}

TEST(EnvelopeWriting, PrettyFormIndentsTwoSpacesAndEndsWithTheBrace) {
    const std::string expected = "{\n"
                                 "  \"format\": \"orvel-vault\",\n"
                                 "  \"version\": 5,\n"
                                 "  \"kdf\": {\n"
                                 "    \"name\": \"PBKDF2\",\n"
                                 "    \"hash\": \"SHA-256\",\n"
                                 "    \"iterations\": 600000,\n"
                                 "    \"salt\": \"" +
                                 samples::kKdfSalt +
                                 "\"\n"
                                 "  },\n"
                                 "  \"cipher\": {\n"
                                 "    \"name\": \"AES-GCM\",\n"
                                 "    \"iv\": \"" +
                                 samples::kCipherIv +
                                 "\"\n"
                                 "  },\n"
                                 "  \"data\": \"" +
                                 samples::kData +
                                 "\",\n"
                                 "  \"passwordWrap\": {\n"
                                 "    \"salt\": \"" +
                                 samples::kWrapSalt +
                                 "\",\n"
                                 "    \"iv\": \"" +
                                 samples::kWrapIv +
                                 "\",\n"
                                 "    \"data\": \"" +
                                 samples::kWrapData +
                                 "\"\n"
                                 "  }\n"
                                 "}";
    // The literal above fixes every space and line break: two spaces for each level, one space
    // after a colon, and no line break after the last brace.
    EXPECT_EQ(envelope(5, false, true).pretty(), expected);
    // The other shapes, with no wraps and with both, are checked by their first and last
    // characters and by reading them back, which shows that the added white space does not change
    // the envelope.
    for (const auto& e : {envelope(4, false, false), envelope(6, true, true)}) {
        const auto text = e.pretty();
        EXPECT_TRUE(text.starts_with("{\n  \"format\": ")) << text;
        EXPECT_TRUE(text.ends_with("\n}")) << text;
        EXPECT_EQ(Envelope::from_text(text), e);
    }
}

TEST(EnvelopeWriting, GenericValueSortsKeysAndReadsBack) {
    const auto e = envelope(6, true, true);
    // The keys are in alphabetical order at each level: cipher, data, format, kdf, passwordWrap,
    // recovery, version, and inside a wrap data, iv, salt. An exact comparison with the compact
    // form would therefore fail even though both read back to the same envelope.
    const std::string expected =
        R"({"cipher":{"iv":")" + samples::kCipherIv + R"(","name":"AES-GCM"},"data":")" + samples::kData +
        R"(","format":"orvel-vault","kdf":{"hash":"SHA-256",)" +
        R"("iterations":600000,"name":"PBKDF2","salt":")" + samples::kKdfSalt +
        R"("},"passwordWrap":{"data":")" + samples::kWrapData + R"(","iv":")" + samples::kWrapIv +
        R"(","salt":")" + samples::kWrapSalt + R"("},"recovery":{"data":")" + samples::kRecoveryData +
        R"(","iv":")" + samples::kRecoveryIv + R"("},"version":6})";
    EXPECT_EQ(text_of(e.to_value()), expected);
    EXPECT_EQ(Envelope::from_value(e.to_value()), e);
    EXPECT_FALSE(envelope(4, false, false).to_value().contains("recovery"));
    EXPECT_FALSE(envelope(4, false, false).to_value().contains("passwordWrap"));
}

// A reply that carries an envelope as a generic value writes it without the tree: the same bytes, with
// and without each wrap, and the same refusal of a text that is not UTF-8.
TEST(EnvelopeWriting, GenericTextWithoutTheTreeIsTheTreesText) {
    for (const auto& e : {envelope(6, true, true), envelope(6, true, false), envelope(5, false, true),
                          envelope(4, false, false)}) {
        // The output starts with a bracket to prove that the call appends and leaves what was
        // already there, as a reply does that has written its opening part before the envelope.
        SecureString out = "[";
        ASSERT_TRUE(e.append_value_compact(out));
        EXPECT_EQ(std::string(out.data(), out.size()), "[" + text_of(e.to_value())) << int{e.version};
    }
    auto broken_data = envelope(6, true, true);
    // C0 80 is an overlong form and FF occurs nowhere in UTF-8, so both texts are invalid. They
    // sit in data and in format, which come at different places in the sorted order.
    broken_data.data += "\xC0\x80";
    auto broken_format = envelope(6, true, true);
    broken_format.format += "\xFF";
    for (const auto& e : {broken_data, broken_format}) {
        EXPECT_FALSE(dump_compact(e.to_value()).has_value());
        SecureString out = "[";
        EXPECT_FALSE(e.append_value_compact(out));
        // A refusal has to leave the output as it was before the call, with no half-written
        // envelope. In sorted order format comes after cipher and data, so this also covers a
        // fault found late in the envelope.
        EXPECT_EQ(std::string(out.data(), out.size()), "[");
    }
}

TEST(EnvelopeAad, HeaderOnlyBelowVersionSixAndBothWrapsInVersionSix) {
    // The fixed sizes below guard the hand-built texts themselves. This one is 178 characters of
    // header plus the closing brace, 179 in all, with a salt of 44 characters.
    const std::string v4 = replace(kHeaderV6Start, "\"version\":6", "\"version\":4") + "}";
    EXPECT_EQ(envelope(4, false, false).aad(), v4);
    EXPECT_EQ(v4.size(), 179u);
    // A version-5 envelope's wraps are not authenticated with its data.
    EXPECT_EQ(envelope(5, true, true).aad(), replace(v4, "\"version\":4", "\"version\":5"));
    EXPECT_EQ(envelope(5, false, false).aad(), replace(v4, "\"version\":4", "\"version\":5"));

    // In version 6 an absent recovery wrap is written as null, so its absence is authenticated
    // too. The size follows from the parts: 178 for the header, 16 for the passwordWrap key with
    // its comma and colon, 153 for the wrap, 16 for the null recovery member and 1 for the brace,
    // together 364.
    const std::string v6_wrap_only =
        kHeaderV6Start + ",\"passwordWrap\":" + kWrapCompact + ",\"recovery\":null}";
    EXPECT_EQ(envelope(6, false, true).aad(), v6_wrap_only);
    EXPECT_EQ(v6_wrap_only.size(), 364u);

    // passwordWrap comes before recovery here, the reverse of the envelope's own order.
    const std::string v6_both =
        kHeaderV6Start + ",\"passwordWrap\":" + kWrapCompact + ",\"recovery\":" + kRecoveryCompact + "}";
    EXPECT_EQ(envelope(6, true, true).aad(), v6_both);
    // With the 99-character recovery object in place of the four characters of null, 364 becomes
    // 459.
    EXPECT_EQ(v6_both.size(), 459u);
    // The same envelope in its compact form has the wraps the other way round. Authenticated text
    // must therefore not be cut out of the written text, or existing vaults would no longer match
    // it.
    EXPECT_TRUE(
        envelope(6, true, true)
            .compact()
            .ends_with(",\"recovery\":" + kRecoveryCompact + ",\"passwordWrap\":" + kWrapCompact + "}"));

    // Not valid, but the form is still defined: both wraps null.
    EXPECT_EQ(credentials::aad(envelope(6, false, false)),
              kHeaderV6Start + ",\"passwordWrap\":null,\"recovery\":null}");
    EXPECT_EQ(credentials::aad(envelope(6, true, true)), envelope(6, true, true).aad());
}

TEST(EnvelopeAad, LeavesOutDataAndTheCipherNonceButNotTheRestOfTheHeader) {
    const auto base = envelope(6, true, true);
    // Copied out of the optional result, so that each changed envelope is compared with one fixed
    // text.
    const auto aad = *base.aad();
    // Changes that must leave the authenticated text alone. The data is the encrypted content
    // itself and the iv is left out of the cipher object, so a new encryption under the same
    // header and wraps gives the same text.
    const std::function<void(Envelope&)> ignored[] = {
        [](Envelope& e) { e.data = std::string(40, 'Q') + "AAAA"; },
        [](Envelope& e) { e.cipher.iv = std::string(16, 'z'); },
    };
    for (const auto& change : ignored) {
        auto e = base;
        change(e);
        EXPECT_EQ(e.aad(), aad);
    }
    // Changes that must alter the text. Most touch one character or one number; setting version 5
    // drops both wraps as well, and removing recovery turns its object into null. The values need
    // not be valid, because the text is built without validating.
    const std::function<void(Envelope&)> bound[] = {
        [](Envelope& e) { e.version = 5; },
        [](Envelope& e) { e.kdf.iterations = 600001; },
        [](Envelope& e) { e.kdf.salt[0] = 'K'; },
        [](Envelope& e) { e.cipher.name = "AES-GCM2"; },
        [](Envelope& e) { e.format = "orvel-vaulT"; },
        [](Envelope& e) { e.password_wrap->data[5] = 'D'; },
        [](Envelope& e) { e.recovery->iv[0] = 'R'; },
        [](Envelope& e) { e.recovery.reset(); },
    };
    for (const auto& change : bound) {
        auto e = base;
        change(e);
        EXPECT_NE(e.aad(), aad);
    }
}

// One change applied to a valid version 6 envelope with both wraps, and whether the result must
// still validate. The text in what is printed on failure, since the cases have no other label.
struct ValidationCase {
    const char* what;
    std::function<void(Envelope&)> change;
    bool valid;
};

TEST(EnvelopeValidate, EachCheckRefusesWithTheInvalidVaultMessage) {
    // Right length and alphabet, but not canonical. The last group kkB= carries 18 bits for two
    // bytes, and the two spare bits of B are 01 where they must be zero. The sample salt ends in
    // A, whose bits are all zero.
    const std::string bad_bits_salt = std::string(42, 'k') + "B=";
    // The base64 cases are chosen by decoded length: 44 symbols without padding give 33 bytes, and
    // 40 symbols plus kA== give 31. Where possible the text stays canonical, so that only the
    // length can cause the refusal. The 99 D's with a star make 100 characters, a multiple of
    // four, so there only the symbol is wrong.
    const ValidationCase cases[] = {
        {"untouched", [](Envelope&) {}, true},
        {"format case", [](Envelope& e) { e.format = "Orvel-vault"; }, false},
        {"format with a space", [](Envelope& e) { e.format = "orvel-vault "; }, false},
        {"empty format", [](Envelope& e) { e.format.clear(); }, false},
        {"version 0", [](Envelope& e) { e.version = 0; }, false},
        {"version 7", [](Envelope& e) { e.version = 7; }, false},
        {"version 255", [](Envelope& e) { e.version = 255; }, false},
        {"kdf name", [](Envelope& e) { e.kdf.name = "pbkdf2"; }, false},
        {"kdf hash", [](Envelope& e) { e.kdf.hash = "SHA256"; }, false},
        {"iterations below", [](Envelope& e) { e.kdf.iterations = 599999; }, false},
        {"iterations above", [](Envelope& e) { e.kdf.iterations = 600001; }, false},
        {"cipher name", [](Envelope& e) { e.cipher.name = "AES-256-GCM"; }, false},
        {"salt without its padding", [](Envelope& e) { e.kdf.salt.pop_back(); }, false},
        {"salt with unused bits set", [&](Envelope& e) { e.kdf.salt = bad_bits_salt; }, false},
        {"salt with a line break",
         [](Envelope& e) { e.kdf.salt = e.kdf.salt.substr(0, 20) + "\n" + e.kdf.salt.substr(20); }, false},
        {"salt of 33 bytes", [](Envelope& e) { e.kdf.salt = std::string(44, 'k'); }, false},
        {"salt of 31 bytes", [](Envelope& e) { e.kdf.salt = std::string(40, 'k') + "kA=="; }, false},
        {"iv of 11 bytes", [](Envelope& e) { e.cipher.iv = std::string(14, 'i') + "A="; }, false},
        {"iv of 15 bytes", [](Envelope& e) { e.cipher.iv = std::string(20, 'i'); }, false},
        {"data of 15 bytes", [](Envelope& e) { e.data = std::string(20, 'D'); }, false},
        {"empty data", [](Envelope& e) { e.data.clear(); }, false},
        {"data with one bad symbol", [](Envelope& e) { e.data = std::string(99, 'D') + "*"; }, false},
        {"data of 18 bytes", [](Envelope& e) { e.data = std::string(24, 'D'); }, true},
        {"version 4 with a password wrap",
         [](Envelope& e) {
             // Taking away the other wrap leaves a single forbidden one. This case and the next
             // show that below version 5 each wrap is refused by itself, not just the pair.
             e.version = 4;
             e.recovery.reset();
         },
         false},
        {"version 4 with a recovery wrap",
         [](Envelope& e) {
             e.version = 4;
             e.password_wrap.reset();
         },
         false},
        {"version 1 without wraps",
         [](Envelope& e) {
             e.version = 1;
             e.recovery.reset();
             e.password_wrap.reset();
         },
         true},
        {"version 5 with only a recovery wrap",
         [](Envelope& e) {
             // Version 5 takes either wrap, both or neither, whereas version 6 insists on the
             // password wrap and leaves recovery optional.
             e.version = 5;
             e.password_wrap.reset();
         },
         true},
        {"version 5 without wraps",
         [](Envelope& e) {
             e.version = 5;
             e.recovery.reset();
             e.password_wrap.reset();
         },
         true},
        {"version 6 without a password wrap", [](Envelope& e) { e.password_wrap.reset(); }, false},
        {"version 6 with only a password wrap", [](Envelope& e) { e.recovery.reset(); }, true},
        {"recovery iv of 11 bytes", [](Envelope& e) { e.recovery->iv = std::string(14, 'r') + "A="; }, false},
        {"recovery data of 47 bytes", [](Envelope& e) { e.recovery->data = std::string(62, 'e') + "A="; },
         false},
        {"recovery data of 49 bytes", [](Envelope& e) { e.recovery->data += "eA=="; }, false},
        {"wrap salt of 33 bytes", [](Envelope& e) { e.password_wrap->salt = std::string(44, 'w'); }, false},
        {"wrap iv of 13 bytes", [](Envelope& e) { e.password_wrap->iv += "jA=="; }, false},
        {"wrap data of 49 bytes", [](Envelope& e) { e.password_wrap->data += "dA=="; }, false},
        {"wrap data not base64", [](Envelope& e) { e.password_wrap->data[63] = '-'; }, false},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh envelope, so a change cannot carry over into the next case.
        auto e = envelope(6, true, true);
        c.change(e);
        const auto status = e.validate();
        EXPECT_EQ(status.has_value(), c.valid) << c.what;
        // A case wrongly accepted has no error to read, so the message is compared only after a
        // refusal. One message covers all faults, and the caller cannot tell which check failed.
        if (!status) {
            EXPECT_EQ(status.error(), messages::kInvalidVault) << c.what;
        }
    }
}

TEST(EnvelopeValidate, DataOfExactly16BytesIsTheSmallestValid) {
    auto e = envelope(4, false, false);
    // 21 symbols and A== are six groups of four: five full groups give 15 bytes and the last,
    // DA==, gives one more. The 20 symbols below stop at 15 bytes, which is one too few.
    e.data = std::string(21, 'D') + "A==";
    EXPECT_TRUE(e.validate().has_value());
    e.data = std::string(20, 'D');
    EXPECT_FALSE(e.validate().has_value());
}

TEST(EnvelopeValidate, DataLengthLimitIs24MillionCharacters) {
    auto e = envelope(5, false, false);
    // The limit counts base64 characters, not decoded bytes: 24,000,000 characters decode to
    // 18,000,000 bytes. The step past it adds a whole group of four, so the text remains good
    // base64 and only its length can be refused.
    e.data.assign(24'000'000, 'A');
    EXPECT_TRUE(e.validate().has_value());
    e.data.append("AAAA");
    EXPECT_FALSE(e.validate().has_value());
}

TEST(EnvelopeReading, ObjectAndArrayFormsWithOptionalWraps) {
    const auto full = envelope(6, true, true);
    const std::string kdf = "[\"PBKDF2\",\"SHA-256\",600000,\"" + samples::kKdfSalt + "\"]";
    const std::string cipher = "[\"AES-GCM\",\"" + samples::kCipherIv + "\"]";
    // Five elements without the closing bracket, the fewest the array form allows. Recovery comes
    // sixth and the password wrap seventh, as in the written order, so a password wrap alone needs
    // a null before it.
    const std::string head = "[\"orvel-vault\",6," + kdf + "," + cipher + ",\"" + samples::kData + "\"";
    const std::string recovery = "[\"" + samples::kRecoveryIv + "\",\"" + samples::kRecoveryData + "\"]";
    const std::string wrap =
        "[\"" + samples::kWrapSalt + "\",\"" + samples::kWrapIv + "\",\"" + samples::kWrapData + "\"]";

    EXPECT_EQ(Envelope::from_text(head + "]"), envelope(6, false, false));
    EXPECT_EQ(Envelope::from_text(head + "," + recovery + "]"), envelope(6, true, false));
    EXPECT_EQ(Envelope::from_text(head + ",null," + wrap + "]"), envelope(6, false, true));
    EXPECT_EQ(Envelope::from_text(head + "," + recovery + "," + wrap + "]"), full);
    // Trailing nulls mean the same as leaving the elements out. Both give a version 6 envelope
    // without a password wrap, which reads well here but would fail validate.
    EXPECT_EQ(Envelope::from_text(head + ",null,null]"), envelope(6, false, false));
    // Eight elements are refused even when the last is null. The exact text is checked because the
    // error names the count found and the range allowed.
    EXPECT_EQ(Envelope::from_text(head + "," + recovery + "," + wrap + ",null]").error(),
              "invalid length 8, expected struct Envelope with 5 to 7 elements");
    EXPECT_FALSE(Envelope::from_text("[\"orvel-vault\",6," + kdf + "," + cipher + "]").has_value());

    // Object form in any key order, nulls meaning absent, foreign keys dropped on writing.
    const std::string object =
        R"({"passwordWrap":null,"data":")" + samples::kData + R"(","cipher":)" + cipher + R"(,"kdf":)" + kdf +
        R"(,"recovery":null,"version":4,"format":"orvel-vault",)" + R"("comment":{"a":[1,2,{"b":null}]}})";
    // The outer object holds kdf and cipher in array form, so the two forms may be mixed between
    // levels.
    const auto read = Envelope::from_text(object);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, envelope(4, false, false));
    EXPECT_EQ(read->compact().find("comment"), std::string::npos);
    EXPECT_EQ(read->compact().find("recovery"), std::string::npos);
    EXPECT_EQ(Envelope::from_text(full.compact()), full);
    EXPECT_EQ(Envelope::from_value(keep_last(full.compact())), full);
}

TEST(EnvelopeReading, RefusesWhatTheFormatDoesNotAllow) {
    const std::string valid = envelope(6, true, true).compact();
    struct Case {
        const char* what;
        std::string text;
    };
    // Each text is the valid one with a single fault. Misspelling kdf as kdF makes it an unknown
    // member, which is skipped, and the required one is then missing. In the wrong-type case the
    // old recovery object is kept under the key x, so the text stays well formed. The 128 arrays
    // sit inside the envelope's object, which makes 129 levels, one past the limit; skipped
    // members are still checked for depth and repeated keys.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + valid},
        {"trailing text", valid + " x"},
        {"a second value", valid + "{}"},
        {"not an object or array", "\"orvel-vault\""},
        {"null", "null"},
        {"version with a fraction", replace(valid, "\"version\":6", "\"version\":6.0")},
        {"version with an exponent", replace(valid, "\"version\":6", "\"version\":6e0")},
        {"version 300", replace(valid, "\"version\":6", "\"version\":300")},
        {"version -1", replace(valid, "\"version\":6", "\"version\":-1")},
        {"version as text", replace(valid, "\"version\":6", "\"version\":\"6\"")},
        {"version null", replace(valid, "\"version\":6", "\"version\":null")},
        {"format null", replace(valid, "\"format\":\"orvel-vault\"", "\"format\":null")},
        {"data null", replace(valid, "\"data\":\"" + samples::kData + "\"", "\"data\":null")},
        {"missing data", replace(valid, "\"data\":\"" + samples::kData + "\",", "")},
        {"missing kdf", replace(valid, "\"kdf\":{", "\"kdF\":{")},
        {"recovery of the wrong type", replace(valid, "\"recovery\":{", "\"recovery\":[1],\"x\":{")},
        {"a wrap missing a member", replace(valid, "\"salt\":\"" + samples::kWrapSalt + "\",", "")},
        {"data twice", replace(valid, "\"data\":", "\"data\":\"AAAA\",\"data\":")},
        {"null recovery twice", replace(valid, "\"recovery\":", "\"recovery\":null,\"recovery\":")},
        {"repeated key in a skipped member",
         replace(valid, "{\"format\"", "{\"x\":{\"a\":1,\"a\":1},\"format\"")},
        {"nesting past 128 inside a skipped member",
         replace(valid, "{\"format\"",
                 "{\"x\":" + std::string(128, '[') + std::string(128, ']') + ",\"format\"")},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Envelope::from_text(c.text).has_value()) << c.what;
    }
    // Just inside the nesting limit: 127 arrays under the envelope's own object.
    EXPECT_TRUE(Envelope::from_text(
                    replace(valid, "{\"format\"",
                            "{\"x\":" + std::string(127, '[') + std::string(127, ']') + ",\"format\""))
                    .has_value());
}

// A command reads its base envelope with `data` left in the arguments: it must read and refuse every
// value as the whole reading does, with the same texts, and compare with another envelope as the whole
// envelope compares.
TEST(EnvelopeReading, ReadingInPlaceAgreesWithTheWholeReading) {
    const std::string valid = envelope(6, true, true).compact();
    const std::string data_member = "\"data\":\"" + samples::kData + "\"";
    for (const std::string& text :
         {valid, envelope(4, false, false).compact(), replace(valid, data_member, "\"data\":null"),
          replace(valid, data_member, "\"data\":7"), replace(valid, data_member + ",", ""),
          replace(valid, "\"version\":6", "\"version\":300"), replace(valid, "\"kdf\":{", "\"kdF\":{"),
          std::string("[\"orvel-vault\",6]")}) {
        // Held in a named variable because the in-place reading leaves data inside this value, so
        // the value has to outlive what was read from it.
        const Json value = keep_last(text);
        const auto whole = Envelope::from_value(value);
        const auto in_place = Envelope::in_place(value);
        // The loop mixes texts that read with texts that do not. Stopping on a disagreement keeps
        // the lines below from taking an error or a value that is not there.
        ASSERT_EQ(whole.has_value(), in_place.has_value()) << text;
        if (!whole) {
            EXPECT_EQ(in_place.error(), whole.error()) << text;
            continue;
        }
        // The header is an envelope whose data is left empty; the text is reached through the
        // separate data member. Using header alone as an envelope would lose the content, and
        // whole() puts the two together again.
        EXPECT_TRUE(in_place->header.data.empty());
        EXPECT_EQ(in_place->data, whole->data);
        EXPECT_EQ(in_place->whole(), *whole);
    }

    const auto e = envelope(6, true, true);
    const Json value = e.to_value();
    const auto read = Envelope::in_place(value);
    ASSERT_TRUE(read.has_value());
    // The first entry changes nothing, so equality must hold at least once; the others each alter
    // one member. The result of same_as is compared with the ordinary equality of whole envelopes,
    // including a difference in data, which the header does not hold.
    std::vector<std::function<void(Envelope&)>> changes = {
        [](Envelope&) {},
        [](Envelope& o) { o.format += "x"; },
        [](Envelope& o) { o.version = 5; },
        [](Envelope& o) { o.kdf.salt = "AAAA"; },
        [](Envelope& o) { o.cipher.iv = "AAAA"; },
        [](Envelope& o) { o.data += "AAAA"; },
        [](Envelope& o) { o.recovery.reset(); },
        [](Envelope& o) { o.password_wrap->data = "AAAA"; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Envelope other = e;
        changes[i](other);
        EXPECT_EQ(read->same_as(other), other == e) << i;
    }
}

TEST(EnvelopeReading, VersionsOutsideOneToSixReadAndThenFailValidation) {
    const std::string valid = envelope(4, false, false).compact();
    // All three fit in the eight-bit version, so they get through reading and are left to
    // validate. Version 300 does not fit and is refused during reading, as the refusal cases show.
    for (const char* version : {"0", "7", "255"}) {
        const auto read =
            Envelope::from_text(replace(valid, "\"version\":4", std::string("\"version\":") + version));
        ASSERT_TRUE(read.has_value()) << version;
        EXPECT_FALSE(read->validate().has_value()) << version;
    }
}

TEST(EnvelopeReading, RepeatedDataIsRefusedInTextButTheLastWinsInAGenericValue) {
    // Puts a data member of 24 Z's before the real one. Text reading refuses the repeat, while in
    // the generic value the later, real data has already replaced the Z's before the envelope is
    // read.
    const std::string text = replace(envelope(5, false, false).compact(),
                                     "\"data\":", "\"data\":\"" + std::string(24, 'Z') + "\",\"data\":");
    EXPECT_FALSE(Envelope::from_text(text).has_value());
    const auto from_value = Envelope::from_value(keep_last(text));
    ASSERT_TRUE(from_value.has_value());
    EXPECT_EQ(from_value->data, samples::kData);
}

TEST(EnvelopeReading, OptionalMemberTakesNullAsNoEnvelope) {
    // Two layers: the outer result says whether reading succeeded, the inner optional whether
    // there is an envelope. Null succeeds with nothing inside; an empty object or false is an
    // error and must not pass for absence.
    const auto none = Envelope::optional_from_value(Json());
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    const auto e = envelope(6, false, true);
    const auto some = Envelope::optional_from_value(e.to_value());
    ASSERT_TRUE(some.has_value() && some->has_value());
    EXPECT_EQ(**some, e);
    EXPECT_FALSE(Envelope::optional_from_value(keep_last("{}")).has_value());
    EXPECT_FALSE(Envelope::optional_from_value(keep_last("false")).has_value());
}

TEST(EnvelopeReading, NullRecoveryIsAbsentInEveryWrittenFormButNullInTheAad) {
    // Starts from an envelope without recovery and puts an explicit null in its written place,
    // just before passwordWrap.
    const std::string text = replace(envelope(6, false, true).compact(),
                                     "\"passwordWrap\":", "\"recovery\":null,\"passwordWrap\":");
    const auto read = Envelope::from_text(text);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->recovery.has_value());
    EXPECT_EQ(read->compact().find("recovery"), std::string::npos);
    EXPECT_EQ(read->pretty().find("recovery"), std::string::npos);
    EXPECT_FALSE(read->to_value().contains("recovery"));
    EXPECT_TRUE(read->aad()->ends_with(",\"recovery\":null}"));
}

} // namespace
} // namespace vesmar_core
