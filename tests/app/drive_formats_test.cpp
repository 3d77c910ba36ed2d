// The folder's file formats: node files, presence files, the folder record and the device identity, to
// the byte, against fixed known answers and against the independent Python implementation.

#include "app/src/drive/folder_record.h"
#include "app/src/drive/node.h"
#include "app/src/drive/presence.h"
#include "tests/app/device.h"
#include "tests/app/drive_support.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/labels.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

using namespace vesmar_app::drive;
using vesmar_core::Envelope;
using vesmar_core::Json;
using vesmar_test::KnownVault;
namespace crypto = vesmar_core::crypto;

// The text that both validate_node and verify answer with in the cases below, compared as a whole
// string. Because the two share it, a case that expects it cannot tell by the text which of them
// refused the node.
constexpr std::string_view kFailureText =
    "Een Vesmar-versie in de map is ongeldig of hoort bij een andere kluis. Je lokale kluis blijft bewaard.";

// Writes each byte as two lower-case digits, high half first: 0x2a shifted right by four gives
// '2', its low four bits give 'a'. A 32-byte tag becomes the 64 characters that the fixed answers
// are written in.
std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out{};
    static constexpr char kDigits[] = "0123456789abcdef";
    for (auto b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// For texts that must parse. A failure is recorded with the text and the test goes on with a
// default NodeId, so one bad literal does not end the whole run. Texts that must be refused go to
// NodeId::parse directly, since here they would count as failures.
NodeId id(std::string_view text) {
    auto parsed = NodeId::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(NodeId{});
}

// The fixed body and key whose tags are pinned below: the same values the Python implementation's
// `known-tags` prints. A changed label or a changed canonical form changes these answers.
struct KnownAnswer {
    vesmar_core::Session session;
    NodeBody body;
    presence::Body presence;
};

// Builds every input from literals, with no clock and no random id, because the tags are compared
// with constants. Changing any value that a tag covers means new constants in the test and the
// same change in what Python's `known-tags` uses.
KnownAnswer known_answer() {
    Envelope envelope;
    envelope.format = "orvel-vault";
    envelope.version = 5;
    envelope.kdf = {
        .name = "PBKDF2", .hash = "SHA-256", .iterations = 600'000, .salt = "c2FsdC1zYWx0LXNhbHQ="};
    envelope.cipher = {.name = "AES-256-GCM", .iv = "AAAAAAAAAAAAAAAA"};
    envelope.data = "ZGF0YQ==";
    // The key is the bytes 1, 2, ... 32, handed over as the vault key itself, so no password
    // derivation runs here, whatever kdf the envelope names.
    std::vector<std::uint8_t> key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i + 1);
    }
    auto session = vesmar_core::Session::from_vault_key(envelope, vesmar_core::SecretBytes(key)).value();
    NodeBody body;
    body.format = "vesmar-drive";
    body.version = 2;
    body.id = id("00000000-0000-4000-8000-000000000001");
    // Derived from the envelope, which therefore has to be filled in first. The presence body
    // below takes the same text, and the test also expects it from presence::credentials, so the
    // two ways to reach the id are held together.
    body.vault_id = vault_id(envelope);
    body.parents = {id("00000000-0000-4000-8000-000000000002")};
    body.retired = {id("00000000-0000-4000-8000-000000000003")};
    body.created_at = 1'700'000'000'000;
    body.device = "Windows";
    body.envelope = envelope;
    // The name carries quotes, a tab and a non-ASCII letter, so the pinned tag also fixes how the
    // canonical form writes them. presence::parse would refuse the tab, as a case further down
    // shows, but this body only goes through presence::mac.
    presence::Body report{.version = 1,
                          .vault_id = body.vault_id,
                          .id = "00000000-0000-4000-8000-00000000000a",
                          .platform = "Windows",
                          .name = "Kantoor \"pc\"\t\u00e9",
                          .last_seen = 1'700'000'000'123};
    return {std::move(session), std::move(body), std::move(report)};
}

// The constants are checked against this implementation first and against Python afterwards, so a
// failure shows which side moved. Comparing the two implementations alone would miss a change made
// to both at once.
TEST(DriveFormats, TagsOfKnownBodiesMatchTheFixedAnswersAndThePythonImplementation) {
    const auto known = known_answer();
    const std::string vault = "2248107f10623d1a612a176e1e55a9255ea1c2d9e97c2027e72e48cb5b9bc34f";
    const std::string node_tag = "2a949ec2ef42a7c5decb6971215a26f0f88235ecd92719369e82b01d1dfe186d";
    const std::string presence_tag = "457ca72e3e112181f22df943d3cb1f8f162ad237737f0777b72d95f7e599c8d4";
    // Each label pinned on its own: the key derivations have no separator, the tags one zero byte.
    EXPECT_EQ(
        hex(crypto::hmac_sha256(known.session.key(), {crypto::as_bytes(vesmar_core::labels::kDriveMacKey)})
                .span()),
        "f2abba972dff11c5f63922b6eecff29f3f994a969969b5a101d75bacac000ed1");
    // The presence key and the vault id are both derived from the session. The key is pinned
    // before it is used for the tag, so a wrong derivation shows up on its own and not only as a
    // wrong presence tag.
    const auto auth = presence::credentials(known.session);
    EXPECT_EQ(hex(auth.presence_key.span()),
              "82a9d1757e8647c5a1af151d9e0f199dea03d47216d8a627f153a6509c60dceb");
    EXPECT_EQ(auth.vault_id, vault);
    EXPECT_EQ(known.body.vault_id, vault);
    EXPECT_EQ(hex(tag(known.body, known.session)), node_tag);
    EXPECT_EQ(hex(presence::mac(known.presence, auth)), presence_tag);

    // Needs a working Python run. The status is asserted, not just expected, because the output is
    // parsed right after and means nothing when the script failed.
    const auto python = vesmar_test::drive_python({"known-tags"});
    ASSERT_EQ(python.status, 0) << python.err;
    const auto answers = vesmar_core::parse_json(python.out, vesmar_core::DuplicateKeys::Refuse).value();
    EXPECT_EQ(answers.at("nodeTag"), node_tag);
    EXPECT_EQ(answers.at("presenceTag"), presence_tag);
    EXPECT_EQ(answers.at("vaultId"), vault);

    // The byte form of the whole node, and reading it back.
    Node node{.body = known.body, .tag = vesmar_core::encode_base64(tag(known.body, known.session))};
    // Taken as a reference to the JSON library's own string type and rebuilt from data and size,
    // so the comparison does not need that type to be std::string.
    const auto& bytes = answers.at("nodeBytes").get_ref<const Json::string_t&>();
    EXPECT_EQ(node.compact(), std::string(bytes.data(), bytes.size()));
    // Equal text after a round trip shows that reading loses nothing the writer puts out. The
    // verify that follows recomputes the tag from the values read, not from the original struct.
    const auto read = Node::from_bytes(node.compact()).value();
    EXPECT_EQ(read.compact(), node.compact());
    EXPECT_TRUE(verify(read, known.session).has_value());
}

// A real node of the known vault, as its text, for the reading and validation cases.
class NodeText : public ::testing::Test {
protected:
    // Has to stand before node, whose initialiser uses it: members are built in the order they are
    // declared.
    KnownVault vault;
    // The test framework builds a new fixture for each test, so the id differs every time, while
    // the one parent and the creation time are fixed. Cases below rely on that: they search for
    // the literal creation time, use parents[0], and insert a "retired" key that the text does not
    // have, since a node without retired ids leaves it out.
    Node node = new_node(NodeId::random(), vault.envelope("Een"),
                         {id("3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f")}, vault.session, 1'750'000'000'000);

    // Applies a change but keeps the old tag, so the result is a node whose body no longer matches
    // what was signed. For a change that should come with a fresh tag, use retag_with in the test
    // below.
    std::string body_with(const std::function<void(NodeBody&)>& change) const {
        Node copy = node;
        change(copy.body);
        return copy.compact();
    }
    // Validation and verification as the plan runs them: the first failure's text, or "ok".
    std::string judge(std::string_view bytes) const {
        // The order matters for the expected texts: a text the reader refuses gives "unreadable"
        // whatever else is wrong with it, and a node that breaks a rule gives the validation error
        // before its tag is looked at. The reader's own error text is dropped, so these cases pin
        // only that it refuses.
        auto read = Node::from_bytes(bytes);
        if (!read) {
            return "unreadable";
        }
        if (auto valid = validate_node(*read); !valid) {
            return valid.error();
        }
        if (auto verified = verify(*read, vault.session); !verified) {
            return verified.error();
        }
        return "ok";
    }
};

TEST_F(NodeText, ReaderAndValidationCases) {
    const std::string own = node.compact();
    const std::string failure(kFailureText);
    // Changes only the first match and leaves the tag alone, which suits cases that fail before
    // the tag matters. The key "format" also occurs inside the envelope, so the first match
    // counts. When the text is not found the test fails and the node comes back unchanged, so a
    // case cannot quietly test nothing.
    const auto replace = [&](std::string_view from, std::string_view to) {
        std::string text = own;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // Random ids, so a list made here holds no repeats in practice. The size cases need that: a
    // repeated id is itself a reason for refusal and would hide the limit being tested.
    const auto many_ids = [](std::size_t count) {
        std::vector<NodeId> ids;
        for (std::size_t i = 0; i < count; ++i) {
            ids.push_back(NodeId::random());
        }
        return ids;
    };
    // Signs the changed body again, so a refusal cannot be put down to a stale tag: 65 parents
    // with a fresh tag still fail, and 64 pass. It is also what lets the "ok" cases with a changed
    // body verify at all.
    const auto retag_with = [&](const std::function<void(NodeBody&)>& change) {
        Node copy = node;
        change(copy.body);
        retag(copy, vault.session);
        return copy.compact();
    };
    struct Case {
        std::string name;
        std::string bytes;
        std::string expected;
    };
    // Limits are tested on both sides: 50,000 retired ids pass and 50,001 fail. The tag cases turn
    // on the decoded size and the exact padding. Base64 of 32 bytes is 44 characters ending in one
    // '=', so the first 43 drop just that sign. 31 and 33 bytes also give 44 characters, with two
    // '=' and none, so the text's length alone would not tell them from a real tag.
    const std::vector<Case> cases = {
        {"as written", own, "ok"},
        {"no retired key reads as an empty list", own, "ok"},
        {"retired null", replace(",\"createdAt\"", ",\"retired\":null,\"createdAt\""), "unreadable"},
        {"a byte-order mark", "\xEF\xBB\xBF" + own, "unreadable"},
        {"white space around", " \n" + own + "\r\n\t", "ok"},
        {"text after the value", own + "x", "unreadable"},
        {"an extra body key", replace("\"format\"", "\"extra\":1,\"format\""), "unreadable"},
        {"an extra node key", replace(",\"tag\"", ",\"more\":true,\"tag\""), "unreadable"},
        {"a repeated key", replace("\"format\"", "\"device\":\"Windows\",\"format\""), "unreadable"},
        {"version 300", replace("\"version\":2", "\"version\":300"), "unreadable"},
        {"version 3", retag_with([](NodeBody& b) { b.version = 3; }), failure},
        {"version 1 with a retired id", retag_with([&](NodeBody& b) {
             // Retired ids belong to version 2. One of them under version 1 is refused, while the
             // next case shows that version 1 without them is still accepted.
             b.version = 1;
             b.retired = many_ids(1);
         }),
         failure},
        {"version 1 without retired ids", retag_with([](NodeBody& b) { b.version = 1; }), "ok"},
        {"50,000 retired ids", retag_with([&](NodeBody& b) { b.retired = many_ids(50'000); }), "ok"},
        {"50,001 retired ids", retag_with([&](NodeBody& b) { b.retired = many_ids(50'001); }), failure},
        {"a retired id equal to the id", retag_with([](NodeBody& b) { b.retired = {b.id}; }), failure},
        {"a retired id twice", retag_with([&](NodeBody& b) {
             b.retired = many_ids(2);
             // Gives the list a, b, a, so the repeat is not next to its first copy and a check of
             // neighbours alone would miss it. Pushing an element of the same vector is well
             // defined, even when the vector has to grow.
             b.retired.push_back(b.retired[0]);
         }),
         failure},
        {"a retired id in braces",
         retag_with([](NodeBody& b) { b.retired = {id("{3F2C2B6E-8D1A-4C3B-9E4F-5A6B7C8D9E01}")}; }), "ok"},
        {"a retired id that is no UUID", replace(",\"createdAt\"", ",\"retired\":[\"abc\"],\"createdAt\""),
         failure},
        {"64 parents", retag_with([&](NodeBody& b) { b.parents = many_ids(64); }), "ok"},
        {"65 parents", retag_with([&](NodeBody& b) { b.parents = many_ids(65); }), failure},
        {"a parent equal to the id", retag_with([](NodeBody& b) { b.parents = {b.id}; }), failure},
        {"a parent twice", retag_with([](NodeBody& b) { b.parents.push_back(b.parents[0]); }), failure},
        {"an id of 32 digits", retag_with([](NodeBody& b) { b.id = id("3f2c2b6e8d1a4c3b9e4f5a6b7c8d9e02"); }),
         failure},
        {"an id in upper case",
         retag_with([](NodeBody& b) { b.id = id("3F2C2B6E-8D1A-4C3B-9E4F-5A6B7C8D9E03"); }), "ok"},
        {"createdAt at 2100", retag_with([](NodeBody& b) { b.created_at = kMaxCreatedAt; }), "ok"},
        {"createdAt past 2100", retag_with([](NodeBody& b) { b.created_at = kMaxCreatedAt + 1; }), failure},
        {"createdAt negative", replace("\"createdAt\":1750000000000", "\"createdAt\":-1"), "unreadable"},
        {"vaultId in upper case", retag_with([](NodeBody& b) {
             // Only the letters of the hex text change, and the tag is made again over the changed
             // text. The vault id is thus bound to its lower-case spelling, unlike a node id,
             // which may be in upper case.
             std::transform(b.vault_id.begin(), b.vault_id.end(), b.vault_id.begin(), ::toupper);
         }),
         failure},
        {"a device of another name", retag_with([](NodeBody& b) { b.device = "Linux"; }), failure},
        {"format of another name", retag_with([](NodeBody& b) { b.format = "vesmar-drive2"; }), failure},
        {"an envelope that fails its check", retag_with([](NodeBody& b) { b.envelope.kdf.iterations = 1; }),
         "Ongeldige of beschadigde Vesmar-kluis."},
        {"the tag without its final =",
         replace(",\"tag\":\"" + node.tag + "\"", ",\"tag\":\"" + node.tag.substr(0, 43) + "\""), failure},
        {"a tag of 33 bytes",
         replace(",\"tag\":\"" + node.tag + "\"",
                 ",\"tag\":\"" + vesmar_core::encode_base64(std::vector<std::uint8_t>(33)) + "\""),
         failure},
        {"a tag of 31 bytes",
         replace(",\"tag\":\"" + node.tag + "\"",
                 ",\"tag\":\"" + vesmar_core::encode_base64(std::vector<std::uint8_t>(31)) + "\""),
         failure},
        {"one character of the data changed",
         body_with([](NodeBody& b) { b.envelope.data[5] = b.envelope.data[5] == 'A' ? 'B' : 'A'; }), failure},
    };
    // The case name is printed with a mismatch, and the loop goes on, so one run shows all the
    // rows that fail.
    for (const auto& c : cases) {
        EXPECT_EQ(judge(c.bytes), c.expected) << c.name;
    }
}

TEST_F(NodeText, OtherSpacingOrderAndThePositionalFormStillVerify) {
    // Reordered keys with spaces: the tag is computed over the canonical encoding of the values read.
    const NodeBody& b = node.body;
    // Leaves out "retired", as the writer does for an empty list. If the reader told a missing
    // list from an empty one, the canonical encoding would differ and the tag would fail.
    std::string text =
        "{ \"tag\" : \"" + node.tag + "\" , \"body\" : { \"envelope\" : " + b.envelope.compact() +
        " , \"device\" : \"Windows\", \"createdAt\" : " + std::to_string(b.created_at) +
        ", \"parents\" : [ \"" + b.parents[0].text() + "\" ], \"vaultId\" : \"" + b.vault_id +
        "\", \"id\" : \"" + b.id.text() + "\", \"version\" : 2, \"format\" : \"vesmar-drive\" } }";
    EXPECT_EQ(judge(text), "ok");
    // The same bytes as the writer's come back from a text in another order, which is why the tag
    // still holds: spacing and key order are gone once the values are read.
    EXPECT_EQ(Node::from_bytes(text).value().compact(), node.compact());

    // Node and body as arrays in place of objects, with values found by position. The empty
    // retired list therefore has to be written as [] to keep its place; without it the creation
    // time would land where the list belongs. The envelope inside stays an object.
    const std::string positional = "[[\"vesmar-drive\",2,\"" + b.id.text() + "\",\"" + b.vault_id + "\",[\"" +
                                   b.parents[0].text() + "\"],[]," + std::to_string(b.created_at) +
                                   ",\"Windows\"," + b.envelope.compact() + "],\"" + node.tag + "\"]";
    EXPECT_EQ(judge(positional), "ok");
}

TEST_F(NodeText, ATagWithoutTheZeroSeparatorOrUnderAnotherVaultDoesNotVerify) {
    // Rebuilds the node key by hand from the session key and its label, the derivation pinned in
    // the known-answer test, so the tag made from it is wrong in one respect only.
    const auto mac_key =
        crypto::hmac_sha256(vault.session.key(), {crypto::as_bytes(vesmar_core::labels::kDriveMacKey)});
    const std::string body = node.body.compact();
    // The right key, label and body, but without the zero byte that a real tag has between label
    // and body. If this verified, that byte would not be part of what is signed.
    const auto without_zero = crypto::hmac_sha256(
        mac_key.span(), {crypto::as_bytes(vesmar_core::labels::kNodeTag), crypto::as_bytes(body)});
    Node copy = node;
    copy.tag = vesmar_core::encode_base64(without_zero.span());
    EXPECT_EQ(verify(copy, vault.session).error(), kFailureText);

    // Here the node is untouched and correctly signed, and only the session differs, so a node is
    // tied to the vault it was made for.
    const auto other = vesmar_core::Session::random_generation();
    EXPECT_EQ(verify(node, other).error(), kFailureText);
}

TEST(DriveFormats, NodeMadeBeforeNineteenSeventyAndItsFileName) {
    KnownVault vault;
    const Node node = new_node(NodeId::random(), vault.envelope("x"), {}, vault.session, 0);
    // Zero is stored as it is and not treated as a missing time.
    EXPECT_EQ(node.body.created_at, 0U);
    EXPECT_TRUE(node.body.id.canonical());
    const std::string name = node_filename(node.body.id);
    // 7 characters for "vesmar-", 36 for the id with its dashes and 5 for ".sync" make 48.
    EXPECT_EQ(name.size(), 48U);
    EXPECT_TRUE(valid_filename(name));
    // An empty list leaves the key out altogether, which the inserted "retired" cases above depend
    // on.
    EXPECT_EQ(node.compact().find("\"retired\""), std::string::npos);
    // Each name departs from the accepted shape in one way: a capital in the prefix, a capital
    // extension, an id without dashes, a letter that is no hex digit, and a dotted .tmp name.
    for (const std::string_view bad :
         {"Vesmar-3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f.sync",
          "vesmar-3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f.SYNC", "vesmar-3f2c2b6e8d1a4c3b9e4f5a6b7c8d9e0f.sync",
          "vesmar-3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0g.sync",
          ".vesmar-3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f.tmp"}) {
        EXPECT_FALSE(valid_filename(bad)) << bad;
    }
    // Prefix and extension are held to their exact case, but the hex digits of the id are not.
    EXPECT_TRUE(valid_filename("vesmar-3F2C2B6E-8D1A-4C3B-9E4F-5A6B7C8D9E0F.sync"));
}

TEST(DriveFormats, IdsKeepTheirExactTextAndSortAsTheirTexts) {
    // Upper case, no dashes, braces and the urn prefix all parse, and the text comes back as it
    // was given. Bringing it to one form would change the body's canonical encoding, and with it
    // the tag of a node that holds such an id.
    for (const std::string_view text :
         {"3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f", "3F2c2B6E-8D1A-4c3b-9E4F-5a6b7c8d9e0F",
          "3f2c2b6e8d1a4c3b9e4f5a6b7c8d9e0f", "{3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f}",
          "urn:uuid:3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f", "URN:uuid:3f2c2b6e-8d1a-4c3b-9e4f-5A6b7c8d9e0f"}) {
        EXPECT_EQ(id(text).text(), text);
    }
    // Equality goes by the text too: the same UUID in another case is another id.
    EXPECT_NE(id("3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f"), id("3F2C2B6E-8D1A-4C3B-9E4F-5A6B7C8D9E0F"));
    // Near misses: one digit short, an underscore for a dash, a brace closed by a bracket and a
    // misspelt urn prefix, next to empty and plainly wrong text.
    for (const std::string_view bad :
         {"", "abc", "3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0", "3f2c2b6e_8d1a-4c3b-9e4f-5a6b7c8d9e0f",
          "{3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f]", "urn:uid:3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f"}) {
        EXPECT_FALSE(NodeId::parse(bad).has_value()) << bad;
    }
    // The seed fixes only the shuffle; the ids themselves are random and differ from run to run.
    std::mt19937 random(7);
    std::vector<NodeId> ids{};
    for (int i = 0; i < 200; ++i) {
        std::string text = NodeId::random().text();
        // Mixes the spellings: every third id in upper case and every fifth in braces, so number
        // 15 has both. In ASCII, digits come before capitals, capitals before small letters and
        // '{' after them all, so an order by UUID value would not match the order by text.
        if (i % 3 == 0) {
            std::transform(text.begin(), text.end(), text.begin(), ::toupper);
        }
        ids.push_back(id(i % 5 == 0 ? "{" + text + "}" : text));
    }
    std::shuffle(ids.begin(), ids.end(), random);
    auto by_text = ids;
    std::sort(ids.begin(), ids.end());
    std::sort(by_text.begin(), by_text.end(),
              [](const NodeId& a, const NodeId& b) { return a.text() < b.text(); });
    // Both lists hold the same ids, and no two texts are equal, so there is only one sorted order
    // and the comparison does not depend on how sort treats ties.
    EXPECT_EQ(ids, by_text);
}

TEST(DriveFormats, WhatWeWriteVerifiesInPythonAndWhatPythonWritesVerifiesHere) {
    KnownVault vault;
    const vesmar_test::TempFolder folder;
    // The envelope text holds quotes, a backslash, a slash, two non-ASCII letters and a control
    // character, the places where two JSON writers are most likely to differ.
    const Node first = new_node(NodeId::random(),
                                vault.envelope("Tekst met \"aanhalingstekens\", \\, / en \u00e9\u00df\x01"),
                                {}, vault.session, 1'750'000'000'000);
    Node second =
        new_node(NodeId::random(), vault.envelope("Twee"), {first.body.id}, vault.session, 1'750'000'000'001);
    // Set after new_node has already signed the body, so the tag no longer fits until retag below.
    // The id in braces and upper case checks that Python keeps the exact text as well.
    second.body.retired = {id("00000000-0000-4000-8000-0000000000ff"),
                           id("{00000000-0000-4000-8000-0000000000FE}")};
    retag(second, vault.session);
    for (const Node* node : std::initializer_list<const Node*>{&first, &second}) {
        vesmar_test::write_bytes(folder.path() / node_filename(node->body.id), node->compact());
    }
    const auto auth = presence::credentials(vault.session);
    const auto report = presence::make("7d1e4c2a-0b3f-4a5e-8c6d-9f0a1b2c3d4e", auth, 1'750'000'000'500);
    vesmar_test::write_bytes(folder.path() / presence::file_name(report.body.id), report.compact());

    const auto nodes = vesmar_test::drive_python({"check-node", "--vault-key", vault.key_hex(),
                                                  (folder.path() / node_filename(first.body.id)).string(),
                                                  (folder.path() / node_filename(second.body.id)).string()});
    ASSERT_EQ(nodes.status, 0) << nodes.err;
    // Python prints one line of JSON for each node, in the order of the arguments, so the first
    // line is about the first node and the rest about the second.
    const auto lines = nodes.out.find('\n');
    const auto one =
        vesmar_core::parse_json(nodes.out.substr(0, lines), vesmar_core::DuplicateKeys::Refuse).value();
    const auto two =
        vesmar_core::parse_json(nodes.out.substr(lines + 1), vesmar_core::DuplicateKeys::Refuse).value();
    // Reaches past the tag: both sides must also derive the same fingerprint from the envelope.
    EXPECT_EQ(one.at("fingerprint"), fingerprint(first.body.envelope));
    EXPECT_EQ(two.at("parents").at(0), first.body.id.text());
    EXPECT_EQ(two.at("retired").at(1), "{00000000-0000-4000-8000-0000000000FE}");

    const auto reports =
        vesmar_test::drive_python({"check-presence", "--vault-key", vault.key_hex(),
                                   (folder.path() / presence::file_name(report.body.id)).string()});
    ASSERT_EQ(reports.status, 0) << reports.err;

    // Python as a second device: its node and presence file are read and verified here.
    const auto envelope_file = folder.path() / "envelope.json";
    vesmar_test::write_bytes(envelope_file, vault.envelope("Van elders").compact());
    const auto made = vesmar_test::drive_python({"make-node", "--vault-key", vault.key_hex(), "--envelope",
                                                 envelope_file.string(), "--created-at", "1750000000002",
                                                 "--parent", second.body.id.text(), "--device", "iPhone",
                                                 "--out", folder.path().string()});
    ASSERT_EQ(made.status, 0) << made.err;
    // A UUID with dashes is 36 characters, so this takes the id and leaves whatever follows it in
    // the output.
    const std::string made_id = made.out.substr(0, 36);
    // The file name is put together by hand and not by node_filename, so the read also checks how
    // Python names its file.
    const std::string bytes = vesmar_test::read_bytes(folder.path() / ("vesmar-" + made_id + ".sync"));
    const auto read = Node::from_bytes(bytes).value();
    EXPECT_TRUE(validate_node(read).has_value());
    EXPECT_TRUE(verify(read, vault.session).has_value());
    // Stricter than verify, which accepts other spacing and key order: Python has to write the
    // very same bytes as this writer.
    EXPECT_EQ(read.compact(), bytes);
    EXPECT_EQ(read.body.device, "iPhone");

    const auto python_report = vesmar_test::drive_python(
        {"make-presence", "--vault-key", vault.key_hex(), "--vault-id", auth.vault_id, "--device-id",
         "0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9", "--last-seen", "1750000000000", "--name",
         "Telefoon \U0001F4F1", "--platform", "iPhone", "--out", folder.path().string()});
    ASSERT_EQ(python_report.status, 0) << python_report.err;
    const std::string name = presence::file_name("0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9");
    // The file name is an input as well, since parse checks the id in the body against it. The
    // last-seen time given to Python equals the "now" passed here, so the limit on future times
    // plays no part.
    const auto body =
        presence::parse(name, vesmar_test::read_bytes(folder.path() / name), auth, 1'750'000'000'000);
    // Asserted because the next line reads the body, which is not there after an error.
    ASSERT_TRUE(body.has_value()) << body.error();
    EXPECT_EQ(body->name, "Telefoon \U0001F4F1");
}

TEST(DriveFormats, PresenceParseCases) {
    KnownVault vault;
    const auto auth = presence::credentials(vault.session);
    const std::uint64_t now = 1'750'000'000'000;
    const std::string device = "7d1e4c2a-0b3f-4a5e-8c6d-9f0a1b2c3d4e";
    // The change comes after make, so the tag is computed again over the changed body. A refused
    // case therefore fails on the rule it names and not on its tag.
    const auto made = [&](const std::function<void(presence::Body&)>& change) {
        auto report = presence::make(device, auth, now);
        change(report.body);
        report.tag = vesmar_core::encode_base64(presence::mac(report.body, auth));
        return report;
    };
    const std::string invalid = "Ongeldige apparaatgegevens.";
    const std::string unverified = "Apparaatgegevens konden niet worden geverifieerd.";
    const auto judge = [&](std::string_view name, std::string_view bytes) {
        auto body = presence::parse(name, bytes, auth, now);
        return body ? std::string("ok") : body.error();
    };
    // Takes the file name from the changed body, so changing the id changes both together. Cases
    // where name and id must disagree call judge with a name of their own.
    const auto of = [&](const std::function<void(presence::Body&)>& change) {
        const auto report = made(change);
        return judge(presence::file_name(report.body.id), report.compact());
    };
    const std::string emoji = "\U0001F600";
    // Each emoji is one character of four UTF-8 bytes, or two UTF-16 units. Eighty of them are 320
    // bytes and still pass, and one more letter fails, so the limit of 80 counts code points.
    std::string eighty{};
    for (int i = 0; i < 80; ++i) {
        eighty += emoji;
    }
    struct Case {
        std::string name;
        std::string result;
        std::string expected;
    };
    const auto plain = made([](presence::Body&) {});
    std::string padded = plain.compact();
    // The spaces go in before the closing brace, where JSON allows them, so the values and the tag
    // stay valid and only the size changes. A text of 400 bytes would get 15,600 spaces, which
    // makes exactly 16,000; the copy below has one more.
    padded.insert(padded.size() - 1, std::string(16'000 - padded.size(), ' '));
    std::string too_long = padded;
    too_long.insert(too_long.size() - 1, " ");
    const auto other_vault = vesmar_core::Session::random_generation();
    // Correctly signed, but for another vault and its key. The expected answer is the text for
    // invalid data and not the one for a failed tag, so the vault id is judged before the tag.
    const auto foreign = presence::make(device, presence::credentials(other_vault), now);
    const auto mac_key =
        crypto::hmac_sha256(vault.session.key(), {crypto::as_bytes(vesmar_core::labels::kPresenceMacKey)});
    auto no_zero = plain;
    // A tag of the right size from the right key, lacking only the zero byte after the label. It
    // passes the checks on form, so this is the one case that reaches the "could not be verified"
    // answer.
    no_zero.tag = vesmar_core::encode_base64(
        crypto::hmac_sha256(mac_key.span(), {crypto::as_bytes(vesmar_core::labels::kPresenceTag),
                                             crypto::as_bytes(plain.body.compact())})
            .span());
    std::string upper_device = device;
    std::transform(upper_device.begin(), upper_device.end(), upper_device.begin(), ::toupper);
    // Unlike the node table, this one holds results: parse has already run for each row while the
    // list is built. The day ahead is 24 * 60 * 60 * 1000 = 86,400,000 ms and is itself still
    // allowed. File name and body id must agree in case too, so upper case in both passes and in
    // one of them fails.
    const std::vector<Case> cases = {
        {"as written", of([](presence::Body&) {}), "ok"},
        {"16,000 bytes", judge(presence::file_name(device), padded), "ok"},
        {"16,001 bytes", judge(presence::file_name(device), too_long), invalid},
        {"version 2", of([](presence::Body& b) { b.version = 2; }), invalid},
        {"80 characters", of([&](presence::Body& b) { b.name = eighty; }), "ok"},
        {"81 characters", of([&](presence::Body& b) { b.name = eighty + "x"; }), invalid},
        {"an empty name", of([](presence::Body& b) { b.name = ""; }), invalid},
        {"a tab in the name", of([](presence::Body& b) { b.name = "a\tb"; }), invalid},
        {"U+0085 in the name", of([](presence::Body& b) { b.name = "a\u0085b"; }), invalid},
        {"platform in lower case", of([](presence::Body& b) { b.platform = "windows"; }), invalid},
        {"platform Mac", of([](presence::Body& b) { b.platform = "Mac"; }), "ok"},
        {"one day ahead", of([&](presence::Body& b) { b.last_seen = now + 86'400'000; }), "ok"},
        {"one day and a millisecond ahead", of([&](presence::Body& b) { b.last_seen = now + 86'400'001; }),
         invalid},
        {"upper-case id in both", of([&](presence::Body& b) { b.id = upper_device; }), "ok"},
        {"upper-case name, lower-case id", judge(presence::file_name(upper_device), plain.compact()),
         invalid},
        {"name of another shape", judge("vesmar-device-" + device + ".DEVICE", plain.compact()), invalid},
        {"another vault", judge(presence::file_name(device), foreign.compact()), invalid},
        {"the tag without the zero byte", judge(presence::file_name(device), no_zero.compact()), unverified},
        {"reordered keys with spaces",
         judge(presence::file_name(device),
               "{ \"tag\": \"" + plain.tag + "\", \"body\": {\"lastSeen\": " + std::to_string(now) +
                   ", \"name\": \"Windows\", \"platform\": \"Windows\", \"id\": \"" + device +
                   "\", \"vaultId\": \"" + auth.vault_id + "\", \"version\": 1}}"),
         "ok"},
        {"an extra key", judge(presence::file_name(device), "{\"x\":1," + plain.compact().substr(1)),
         invalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.name;
    }
}

class DriveFiles : public ::testing::Test {
protected:
    // Declared before device, which is given its path, so it is built first and removed last.
    vesmar_test::TempFolder folder;
    vesmar_test::Device device{folder.path()};

    void write(std::string_view name, std::string_view bytes) {
        vesmar_test::write_bytes(folder.path() / name, bytes);
    }
    // Flattens the three outcomes into one text: the error, "none" when there is no folder, or id,
    // label and path joined by bars. The result is an optional inside an expected, hence the two
    // tests. A missing path shows as "null".
    std::string folder_result() {
        auto found = read_folder(device.app.record_home());
        if (!found) {
            return found.error();
        }
        return *found ? (*found)->id + "|" + (*found)->label + "|" + (*found)->path.value_or("null") : "none";
    }
};

TEST_F(DriveFiles, FolderRecordReadingCases) {
    const std::string again = "Kies je Vesmar-map opnieuw.";
    // Hides the id() helper inside this test; here it is plain text.
    const std::string id = "3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f";
    const std::string valid =
        "{\"version\":1,\"id\":\"" + id + "\",\"label\":\"Map\",\"bookmark\":null,\"path\":\"/p\"}";
    std::string exact = valid;
    // Trailing spaces bring the text to exactly 64,000 bytes without changing its value, and the
    // case with one space more goes over the limit.
    exact.append(64'000 - exact.size(), ' ');
    struct Case {
        std::string name;
        std::string text;
        std::string expected;
    };
    // The rules differ from those for nodes: an unknown key is skipped here, while a node with one
    // is unreadable. A repeated key is refused in both.
    const std::vector<Case> cases = {
        {"as written", valid, id + "|Map|/p"},
        {"64,000 bytes", exact, id + "|Map|/p"},
        {"64,001 bytes", exact + " ", again},
        {"version 2", "{\"version\":2,\"id\":\"" + id + "\",\"label\":\"Map\"}", again},
        {"an id that is no UUID", "{\"version\":1,\"id\":\"abc\",\"label\":\"Map\"}", again},
        {"no label", "{\"version\":1,\"id\":\"" + id + "\"}", again},
        {"a second id", "{\"version\":1,\"id\":\"" + id + "\",\"id\":\"" + id + "\",\"label\":\"M\"}", again},
        {"another key is skipped", "{\"version\":1,\"id\":\"" + id + "\",\"label\":\"M\",\"x\":[1]}",
         id + "|M|null"},
        {"32 digits kept as read",
         "{\"version\":1,\"id\":\"3F2C2B6E8D1A4C3B9E4F5A6B7C8D9E0F\",\"label\":\"M\"}",
         "3F2C2B6E8D1A4C3B9E4F5A6B7C8D9E0F|M|null"},
        {"path null", "{\"version\":1,\"id\":\"" + id + "\",\"label\":\"M\",\"path\":null}", id + "|M|null"},
        {"garbage", "not json", again},
    };
    for (const auto& c : cases) {
        write("drive-folder.json", c.text);
        EXPECT_EQ(folder_result(), c.expected) << c.name;
    }
    // No record means no folder, which is not an error; only a record that is there and cannot be
    // used asks the user to choose again.
    std::filesystem::remove(folder.path() / "drive-folder.json");
    EXPECT_EQ(folder_result(), "none");
}

TEST_F(DriveFiles, APauseHidesTheFolderOnlyWhenItIsTrue) {
    // The unreadable record serves as a probe: "none" can only come back if the pause is looked at
    // before the record is judged, and without a pause its error shows.
    write("drive-folder.json", "garbage");
    write("vault.json", R"({"envelope":null,"meta":{"drivePaused":true},"archives":[]})");
    EXPECT_EQ(folder_result(), "none");
    // Only the JSON value true pauses. The text "true" and the number 1 count as not paused, just
    // as false does.
    for (const std::string_view flag : {"\"true\"", "1", "false"}) {
        write("vault.json",
              "{\"envelope\":null,\"meta\":{\"drivePaused\":" + std::string(flag) + "},\"archives\":[]}");
        EXPECT_EQ(folder_result(), "Kies je Vesmar-map opnieuw.") << flag;
    }
    // With both files unreadable the vault's error is the one reported.
    write("vault.json", "{broken");
    EXPECT_EQ(folder_result(), "Je kluisbestand is beschadigd.");
}

TEST_F(DriveFiles, ANewConnectionHasAFreshIdAndThePathsLastComponent) {
    const Folder a = connect_folder("/home/user/Wolk/Vesmar");
    // The closing slash makes no empty last component: the label is still "Vesmar". The same place
    // connected twice gives two ids, so an id stands for the connection and not for the path.
    const Folder b = connect_folder("/home/user/Wolk/Vesmar/");
    EXPECT_EQ(a.label, "Vesmar");
    EXPECT_EQ(b.label, "Vesmar");
    EXPECT_NE(a.id, b.id);
    // The root has no last component, so its label is empty.
    EXPECT_EQ(connect_folder("/").label, "");
    // The byte 0xff can never occur in UTF-8. It becomes U+FFFD, the three bytes EF BF BD, so the
    // label can be written as JSON.
    EXPECT_EQ(connect_folder("/tmp/bad\xff").label, "bad\xEF\xBF\xBD");
    const auto read = Folder::from_text(a.compact()).value();
    EXPECT_EQ(read.compact(), a.compact());
    // Pins the key order and that a missing bookmark is written as null, not left out.
    EXPECT_EQ(a.compact(),
              "{\"version\":1,\"id\":\"" + a.id +
                  "\",\"label\":\"Vesmar\",\"bookmark\":null,\"path\":\"/home/user/Wolk/Vesmar\"}");
}

TEST_F(DriveFiles, DeviceIdentityIsMadeOnceAndReadAsStored) {
    // The first call finds no file, makes an id and stores it as a bare JSON string; the second
    // call below has to return that same id, or the device would show up as a new one each time.
    const auto made = presence::identity(device.app.drive_parts()).value();
    EXPECT_EQ(vesmar_test::read_bytes(folder.path() / "device-identity.json"), "\"" + made + "\"");
    EXPECT_EQ(presence::identity(device.app.drive_parts()).value(), made);
    for (const std::string_view stored :
         {"7D1E4C2A-0B3F-4A5E-8C6D-9F0A1B2C3D4E", "7d1e4c2a0b3f4a5e8c6d9f0a1b2c3d4e",
          "{7d1e4c2a-0b3f-4a5e-8c6d-9f0a1b2c3d4e}", "urn:uuid:7d1e4c2a-0b3f-4a5e-8c6d-9f0a1b2c3d4e"}) {
        // Space around the string is accepted, but the id inside comes back exactly as stored,
        // without bringing case, braces or prefix to one form.
        write("device-identity.json", " \"" + std::string(stored) + "\"\n");
        EXPECT_EQ(presence::identity(device.app.drive_parts()).value(), stored);
    }
    const std::string invalid = "Ongeldige apparaatgegevens.";
    // Text that is no UUID, a number in place of a string, and 1,023 letters that make 1,025 bytes
    // with their quotes. A mismatch prints the size, which tells the three apart without the long
    // text.
    for (const std::string& bad :
         {std::string("\"abc\""), std::string("42"), std::string("\"") + std::string(1'023, 'a') + "\""}) {
        write("device-identity.json", bad);
        // A stored identity that cannot be used is reported as an error and not replaced by a new
        // one.
        EXPECT_EQ(presence::identity(device.app.drive_parts()).error(), invalid) << bad.size();
    }
}

} // namespace
