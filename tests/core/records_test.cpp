/*
 * Checks how the four records Kdf, Cipher, PasswordWrap and RecoveryWrap are written and read
 * back. Writing has three forms: compact and pretty text keep each record's own field order, while
 * to_value gives a generic Json value whose keys are sorted. Reading starts from such a value,
 * usually parsed here with KeepLast, and yields either the record or an error text that is
 * compared word for word. Changing a field's order, a struct name or an error's wording will
 * therefore break these tests.
 */
#include "tests/core/envelope_samples.h"
#include "vesmar-core/src/formats/records.h"

#include <gtest/gtest.h>
#include <string>

namespace vesmar_core {
namespace {

// EXPECT_TRUE notes a failed parse without stopping, so the caller then gets a null value, which a
// record reader refuses in its turn.
Json parse_keep_last(std::string_view text) {
    auto value = parse_json(text, DuplicateKeys::KeepLast);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(Json());
}

// A value that cannot be written gives an empty string, which matches none of the expected texts
// and so fails the comparison.
std::string text_of(const Json& value) {
    auto text = dump_compact(value);
    return text ? std::string(text->data(), text->size()) : std::string();
}

TEST(Records, CompactFormsAreExactlyTheFormatsBytes) {
    const std::string salt = samples::kKdfSalt;
    std::string kdf;
    write_compact(kdf, samples::kdf());
    EXPECT_EQ(kdf, R"({"name":"PBKDF2","hash":"SHA-256","iterations":600000,"salt":")" + salt + "\"}");
    // 64 bytes of names, punctuation and fixed values plus 44 of salt.
    EXPECT_EQ(kdf.size(), 108u);

    std::string cipher;
    write_compact(cipher, Cipher{.name = "AES-GCM", .iv = samples::kCipherIv});
    EXPECT_EQ(cipher, R"({"name":"AES-GCM","iv":"iiiiiiiiiiiiiiii"})");
    EXPECT_EQ(cipher.size(), 42u);

    std::string wrap;
    write_compact(wrap, samples::password_wrap());
    EXPECT_EQ(wrap, R"({"salt":")" + samples::kWrapSalt + R"(","iv":"jjjjjjjjjjjjjjjj","data":")" +
                        samples::kWrapData + "\"}");
    // 29 bytes of names and punctuation, then 44 of salt, 16 of IV and 64 of data. The recovery
    // form below has no salt: 19 + 16 + 64 = 99.
    EXPECT_EQ(wrap.size(), 153u);

    std::string recovery;
    write_compact(recovery, samples::recovery_wrap());
    EXPECT_EQ(recovery, R"({"iv":"rrrrrrrrrrrrrrrr","data":")" + samples::kRecoveryData + "\"}");
    EXPECT_EQ(recovery.size(), 99u);
}

TEST(Records, CompactFormEscapesOnlyQuotesBackslashesAndControls) {
    std::string out;
    write_compact(out, Cipher{.name = "a\"b\\c/\xC3\xA9\x01\n", .iv = ""});
    EXPECT_EQ(out, "{\"name\":\"a\\\"b\\\\c/\xC3\xA9\\u0001\\n\",\"iv\":\"\"}");
}

// A level is two spaces. At level 1 the fields get four and the closing brace two, while the
// opening brace gets none because it follows whatever is already on its line. At level 0 the
// fields get two and the brace stands at the margin.
TEST(Records, PrettyFormIndentsFromTheRecordsOwnLevel) {
    std::string out;
    write_pretty(out, samples::kdf(), 1);
    EXPECT_EQ(out, "{\n"
                   "    \"name\": \"PBKDF2\",\n"
                   "    \"hash\": \"SHA-256\",\n"
                   "    \"iterations\": 600000,\n"
                   "    \"salt\": \"" +
                       samples::kKdfSalt +
                       "\"\n"
                       "  }");
    out.clear();
    write_pretty(out, samples::recovery_wrap(), 0);
    EXPECT_EQ(out, "{\n  \"iv\": \"" + samples::kRecoveryIv + "\",\n  \"data\": \"" + samples::kRecoveryData +
                       "\"\n}");
}

// In the generic value hash comes first and name third, although the record's own text begins with
// name. Text made from to_value is therefore not interchangeable with write_compact's.
TEST(Records, GenericValuesListKeysInByteOrder) {
    EXPECT_EQ(text_of(to_value(samples::kdf())),
              R"({"hash":"SHA-256","iterations":600000,"name":"PBKDF2","salt":")" + samples::kKdfSalt +
                  "\"}");
    EXPECT_EQ(text_of(to_value(Cipher{.name = "AES-GCM", .iv = "x"})), R"({"iv":"x","name":"AES-GCM"})");
    EXPECT_EQ(text_of(to_value(PasswordWrap{.salt = "s", .iv = "i", .data = "d"})),
              R"({"data":"d","iv":"i","salt":"s"})");
    EXPECT_EQ(text_of(to_value(RecoveryWrap{.iv = "i", .data = "d"})), R"({"data":"d","iv":"i"})");
    // What a record writes into a generic value reads back as the same record.
    EXPECT_EQ(read_kdf(to_value(samples::kdf())), samples::kdf());
}

// A record may come as an object with its keys in whatever order, or as an array with its values
// in field order. Unknown keys are skipped whatever they hold, and names are case-sensitive: Name
// is foreign, and Salt does not stand in for salt.
TEST(Records, KdfReaderAcceptsBothFormsAndChecksOnlyTypes) {
    const Kdf expected{.name = "PBKDF2", .hash = "SHA-256", .iterations = 600000, .salt = "s"};
    struct Case {
        std::string text;
        std::optional<Kdf> kdf;
        // Compared only when kdf is empty, so the accepted cases leave it out.
        std::string error = {};
    };
    // 4294967295 is the largest u32. One more is an integer of the right kind but out of range and
    // is called an invalid value, whereas -1 is called an invalid type. 6e5 is reported as
    // 600000.0 because the parser has already made it a double and its spelling is gone. An array
    // must have exactly four elements, and the error gives the number found, 3 or 5.
    const Case cases[] = {
        {R"({"name":"PBKDF2","hash":"SHA-256","iterations":600000,"salt":"s"})", expected},
        {R"({"salt":"s","iterations":600000,"hash":"SHA-256","name":"PBKDF2"})", expected},
        {R"({"name":"PBKDF2","x":{"deep":[1,null]},"hash":"SHA-256","iterations":600000,"salt":"s","Name":1})",
         expected},
        {R"(["PBKDF2","SHA-256",600000,"s"])", expected},
        // Fixed values, base64 and lengths are the envelope check's business, not the reader's.
        {R"(["md5","x",0,"not base64!"])",
         Kdf{.name = "md5", .hash = "x", .iterations = 0, .salt = "not base64!"}},
        {R"(["PBKDF2","SHA-256",4294967295,"s"])",
         Kdf{.name = "PBKDF2", .hash = "SHA-256", .iterations = 4294967295u, .salt = "s"}},
        {R"(["PBKDF2","SHA-256",4294967296,"s"])", {}, "invalid value: integer `4294967296`, expected u32"},
        {R"(["PBKDF2","SHA-256",-1,"s"])", {}, "invalid type: integer `-1`, expected u32"},
        {R"(["PBKDF2","SHA-256",600000.0,"s"])", {}, "invalid type: floating point `600000.0`, expected u32"},
        {R"(["PBKDF2","SHA-256",6e5,"s"])", {}, "invalid type: floating point `600000.0`, expected u32"},
        {R"(["PBKDF2","SHA-256","600000","s"])", {}, "invalid type: string \"600000\", expected u32"},
        {R"(["PBKDF2","SHA-256",null,"s"])", {}, "invalid type: null, expected u32"},
        {R"(["PBKDF2",null,600000,"s"])", {}, "invalid type: null, expected a string"},
        {R"(["PBKDF2","SHA-256",600000,7])", {}, "invalid type: integer `7`, expected a string"},
        {R"(["PBKDF2","SHA-256",600000])", {}, "invalid length 3, expected struct Kdf with 4 elements"},
        {R"(["PBKDF2","SHA-256",600000,"s","x"])",
         {},
         "invalid length 5, expected struct Kdf with 4 elements"},
        {R"({"name":"PBKDF2","hash":"SHA-256","iterations":600000})", {}, "missing field `salt`"},
        {R"({"name":"PBKDF2","hash":"SHA-256","iterations":600000,"Salt":"s"})", {}, "missing field `salt`"},
        {"null", {}, "invalid type: null, expected struct Kdf"},
        {"\"PBKDF2\"", {}, "invalid type: string \"PBKDF2\", expected struct Kdf"},
        {"true", {}, "invalid type: boolean `true`, expected struct Kdf"},
    };
    for (const auto& c : cases) {
        const auto kdf = read_kdf(parse_keep_last(c.text));
        if (c.kdf) {
            // The streamed message is evaluated only when the assertion fails, so error() is not
            // called on a result that holds a record.
            ASSERT_TRUE(kdf.has_value()) << c.text << ": " << kdf.error();
            EXPECT_EQ(*kdf, *c.kdf) << c.text;
        } else {
            ASSERT_FALSE(kdf.has_value()) << c.text;
            EXPECT_EQ(kdf.error(), c.error) << c.text;
        }
    }
}

// A long text is quoted by its first 32 bytes, cut before a character rather than inside one: the
// error goes into a reply that must stay UTF-8 and JSON.
TEST(Records, AQuotedTextIsCutBeforeACharacterNeverInsideOne) {
    // Eleven two-byte characters, 22 bytes. After 11 x's the text is 33 bytes long and the limit
    // falls inside the last character, so 11 + 20 = 31 bytes are shown.
    const std::string e11 = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
    // The text is `lead` A's and then `tail`; what is shown of it is `shown_lead` A's and `shown_tail`.
    const struct {
        std::size_t lead;
        std::string tail;
        std::size_t shown_lead;
        std::string shown_tail;
        bool cut;
    } cases[] = {
        {32, "", 32, "", false},
        {32, "x", 32, "", true},
        {30, "\u00e9", 30, "\u00e9", false},         // 32 bytes: shown whole
        {31, "\u00e9x", 31, "", true},               // two bytes across the cut
        {30, "\u20ac", 30, "", true},                // three bytes
        {29, "\U0001F511x", 29, "", true},           // four bytes
        {28, "\U0001F511x", 28, "\U0001F511", true}, // four bytes ending at the cut
        {0, std::string(11, 'x') + e11, 0, std::string(11, 'x') + e11.substr(0, 20), true},
    };
    for (const auto& c : cases) {
        std::string text(c.lead, 'A');
        text += c.tail;
        std::string expected = "invalid type: string \"";
        expected.append(c.shown_lead, 'A');
        expected += c.shown_tail;
        // The three dots stand outside the closing quote, which keeps them apart from dots in the
        // text itself. A text of exactly 32 bytes gets none.
        expected += c.cut ? "\"..." : "\"";
        expected += ", expected u32";
        // The text is put where iterations belongs, so the reader has to quote it in a type error.
        const auto kdf = read_kdf(Json::array({"PBKDF2", "SHA-256", text, "s"}));
        ASSERT_FALSE(kdf.has_value()) << text;
        EXPECT_EQ(kdf.error(), expected) << text;
    }
}

// The other three readers follow the same rules as read_kdf; what differs is the struct name and
// the number of elements. The second half shows that they too accept both forms and pass over a
// foreign key such as tag.
TEST(Records, OtherRecordsNameThemselvesInLengthErrors) {
    EXPECT_EQ(read_cipher(parse_keep_last(R"(["AES-GCM"])")).error(),
              "invalid length 1, expected struct Cipher with 2 elements");
    EXPECT_EQ(read_password_wrap(parse_keep_last(R"(["s","i"])")).error(),
              "invalid length 2, expected struct PasswordWrap with 3 elements");
    EXPECT_EQ(read_recovery_wrap(parse_keep_last(R"([])")).error(),
              "invalid length 0, expected struct RecoveryWrap with 2 elements");
    EXPECT_EQ(read_recovery_wrap(parse_keep_last("1")).error(),
              "invalid type: integer `1`, expected struct RecoveryWrap");
    EXPECT_EQ(read_password_wrap(parse_keep_last(R"({"salt":"s","iv":"i"})")).error(),
              "missing field `data`");

    EXPECT_EQ(read_cipher(parse_keep_last(R"({"iv":"x","name":"AES-GCM","tag":"t"})")),
              (Cipher{.name = "AES-GCM", .iv = "x"}));
    EXPECT_EQ(read_password_wrap(parse_keep_last(R"(["s","i","d"])")),
              (PasswordWrap{.salt = "s", .iv = "i", .data = "d"}));
    EXPECT_EQ(read_recovery_wrap(parse_keep_last(R"({"data":"d","iv":"i"})")),
              (RecoveryWrap{.iv = "i", .data = "d"}));
    // A null does not count as a string, even though the key is present.
    EXPECT_FALSE(read_recovery_wrap(parse_keep_last(R"({"data":"d","iv":null})")).has_value());
}

// Repetition can only be caught while parsing, because a generic value holds one entry per key.
// Refuse rejects the text even though both salts are the same; with KeepLast the reader sees
// nothing but the last one.
TEST(Records, RepeatedKeyIsRefusedInTextAndTheLastWinsInAGenericValue) {
    const std::string text =
        R"({"name":"PBKDF2","hash":"SHA-256","iterations":600000,"salt":"a","salt":"a"})";
    EXPECT_FALSE(parse_json(text, DuplicateKeys::Refuse).has_value());

    const std::string differing =
        R"({"name":"PBKDF2","hash":"SHA-256","iterations":600000,"salt":"a","salt":"b"})";
    const auto kdf = read_kdf(parse_keep_last(differing));
    ASSERT_TRUE(kdf.has_value());
    EXPECT_EQ(kdf->salt, "b");
}

TEST(Records, ReadingAndWritingBackDropsForeignKeys) {
    const auto kdf = read_kdf(
        parse_keep_last(R"({"extra":[1,2,3],"name":"PBKDF2","hash":"SHA-256","iterations":600000,"salt":")" +
                        samples::kKdfSalt + "\"}"));
    ASSERT_TRUE(kdf.has_value());
    std::string out;
    write_compact(out, *kdf);
    EXPECT_EQ(out.find("extra"), std::string::npos);
    // The same length as a record that never had the extra key, so nothing of it is left behind.
    EXPECT_EQ(out.size(), 108u);
}

} // namespace
} // namespace vesmar_core
