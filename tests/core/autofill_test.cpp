// AutoFill on real vaults: which items a service is offered, which password it is handed, and every way a
// request is refused. Each vault is made by the core; most tests seal a list of their own under its key.
#include "tests/core/autofill_vaults.h"
#include "tests/core/vault_fixtures.h"
#include "vesmar-core/src/autofill/autofill.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vesmar_core::autofill {
namespace {

using autofill_vaults::item;
using autofill_vaults::sealed_with;
using autofill_vaults::text;
using Kind = ServiceIdentifier::Kind;

// Seals item lists into vaults and checks what AutoFill makes of them. Listing by
// matching_passwords and handing out by select_matching_password are mostly asked about the same
// envelope, because an item that is not offered must not be handed out either. The fixture keeps
// one vault for the whole suite, and tests seal their own lists under its session's key, so they
// do not affect each other. Later tests reach the same calls through the unlock functions, with a
// password or a vault key, and compare each refusal with the exact message expected. An older
// fixture vault and the JSON form of an identifier come last.
constexpr std::string_view kBank = "0b9e1c2a-7d4f-4c1e-9a3b-5f6e7d8c9b0a";
constexpr std::string_view kBankAgain = "1b9e1c2a-7d4f-4c1e-9a3b-5f6e7d8c9b0a";

// Overwrites the tail of an all-zero id, so the length stays the same: id_of(10) ends in "0010".
// Different numbers give different ids; n must not be negative, or its minus sign would land in
// the id.
std::string id_of(int n) {
    std::string id = "00000000-0000-4000-8000-000000000000";
    const auto digits = std::to_string(n);
    id.replace(id.size() - digits.size(), digits.size(), digits);
    return id;
}

std::string compact(const Json& value) {
    const auto out = vesmar_test::must(dump_compact(value));
    return std::string(out.data(), out.size());
}

const std::vector<ServiceIdentifier> kBankSite = {{Kind::Domain, "bank.example"}};

// The vault is made once, with an empty list, and tests only read it. What a test needs in a vault
// it seals into an envelope of its own.
class AutoFillVault : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Made here and not in a static initializer, so session() and empty_vault() may only be
        // used while the suite runs; outside it the pointer is null.
        vault_ = new credentials::CredentialRotation(autofill_vaults::make_vault(Json::array()));
    }
    static void TearDownTestSuite() {
        delete vault_;
        vault_ = nullptr;
    }
    static const Session& session() { return vault_->session; }
    static const Envelope& empty_vault() { return vault_->envelope; }
    // Takes raw text because several tests need plaintexts that no Json value can hold, such as a
    // member given twice or text that is not JSON.
    static Envelope vault_with(std::string_view plaintext) {
        return sealed_with(session(), empty_vault(), plaintext);
    }
    static Envelope vault_of(const Json& list) { return vault_with(compact(list)); }

    static credentials::CredentialRotation* vault_;
};
credentials::CredentialRotation* AutoFillVault::vault_ = nullptr;

TEST_F(AutoFillVault, OffersTheLoginsOfTheRequestedOriginOnlyInListOrder) {
    auto plain = item(kBank, "https://bank.example/login", "geheim-1");
    auto bare = item(id_of(2), " bank.example/account\n", "geheim-2");
    bare["title"] = "Bank, tweede";
    bare["username"] = "bob";
    // From here to other_site each item has one thing that keeps it out: plain http, the type
    // note, a deletedAt, an empty password, another port, and a longer host that merely begins
    // with the same text.
    auto http = item(id_of(3), "http://bank.example", "geheim-3");
    auto note = item(id_of(4), "https://bank.example", "geheim-4");
    note["type"] = "note";
    note["fields"] = Json::object();
    auto binned = item(id_of(5), "https://bank.example", "geheim-5");
    binned["deletedAt"] = "2024-04-01T00:00:00Z";
    auto no_password = item(id_of(6), "https://bank.example", "");
    auto other_port = item(id_of(7), "https://bank.example:8443", "geheim-7");
    auto other_site = item(id_of(8), "https://bank.example.net", "geheim-8");
    // Capitals, the dot after the host and the default port 443 all fall away, so this is the same
    // origin as the first item.
    auto typed_login = item(id_of(9), "https://BANK.example.:443/", "geheim-9");
    typed_login["type"] = "login";
    typed_login["fields"] = Json::object();
    Json list =
        Json::array({plain, bare, http, note, binned, no_password, other_port, other_site, typed_login});
    // Sealed by the core itself, after its own validation, as every saved vault is.
    const auto envelope = vesmar_test::must(
        session().seal(list, kHardenedVersion, empty_vault().recovery, empty_vault().password_wrap));

    // Two identifiers of one origin: each item is still offered once.
    const std::vector<ServiceIdentifier> asked = {{Kind::Domain, "Bank.Example."},
                                                  {Kind::Url, "https://bank.example/x?y=1#z"}};
    const auto offered = vesmar_test::must(matching_passwords(session(), envelope, asked));
    // The origin given back is the normalized one, not the url as stored, and the order is that of
    // the list: items 1, 2 and 9.
    const Identities expected = {
        {std::string(kBank), "Bank", "anna@bank.example", "https://bank.example"},
        {id_of(2), "Bank, tweede", "bob", "https://bank.example"},
        {id_of(9), "Bank", "anna@bank.example", "https://bank.example"},
    };
    EXPECT_EQ(offered, expected);

    // The item left out above is found once the request names its port, so the port is part of the
    // origin on both sides.
    const std::vector<ServiceIdentifier> port = {{Kind::Url, "https://bank.example:8443/login"}};
    const auto on_port = vesmar_test::must(matching_passwords(session(), envelope, port));
    ASSERT_EQ(on_port.size(), 1u);
    EXPECT_EQ(on_port[0].id, id_of(7));
    EXPECT_EQ(on_port[0].origin, "https://bank.example:8443");

    const auto handed = vesmar_test::must(select_matching_password(session(), envelope, asked, id_of(2)));
    EXPECT_EQ(handed.username, "bob");
    EXPECT_EQ(handed.password.view(), "geheim-2");

    // Every item that is not offered is not handed out either, and neither is an id that is not there.
    for (const auto& id : {id_of(3), id_of(4), id_of(5), id_of(6), id_of(7), id_of(8), id_of(10),
                           std::string("geen-uuid"), std::string(kBank).substr(1)}) {
        // The ids cover items kept out for each reason, one that is not in the list (10), a text
        // that is no UUID and a real id short of its first character. All get the same error, so
        // the answer does not tell which case it was.
        const auto refused = select_matching_password(session(), envelope, asked, id);
        ASSERT_FALSE(refused) << id;
        EXPECT_EQ(refused.error(), unavailable()) << id;
    }
}

// Finding nothing is a successful, empty answer. Only a request that cannot be used, such as one
// with an identifier without an origin, is an error.
TEST_F(AutoFillVault, AnEmptyRequestOrAListWithoutMatchesIsNoError) {
    const auto envelope = vault_of(Json::array({item(kBank, "https://bank.example", "geheim")}));
    EXPECT_EQ(vesmar_test::must(matching_passwords(session(), envelope, {})), Identities{});
    const std::vector<ServiceIdentifier> elsewhere = {{Kind::Domain, "elders.example"}};
    EXPECT_EQ(vesmar_test::must(matching_passwords(session(), envelope, elsewhere)), Identities{});
}

TEST_F(AutoFillVault, SixtyFourIdentifiersAreTheMost) {
    const auto envelope = vault_of(Json::array({item(kBank, "https://bank.example", "geheim")}));
    // All 64 name the same origin, yet the one item comes back once.
    std::vector<ServiceIdentifier> asked(64, ServiceIdentifier{Kind::Domain, "bank.example"});
    EXPECT_EQ(vesmar_test::must(matching_passwords(session(), envelope, asked)).size(), 1u);
    EXPECT_TRUE(select_matching_password(session(), envelope, asked, kBank));
    // The 65th is again the same domain. Counted after removing duplicates the request would hold
    // one origin, so the refusal shows that the limit is on the identifiers as given.
    asked.push_back(asked.back());
    EXPECT_EQ(matching_passwords(session(), envelope, asked).error(), unavailable());
    EXPECT_EQ(select_matching_password(session(), envelope, asked, kBank).error(), unavailable());
}

// How the members of an item are read: each list holds one item of id kBank for bank.example, and
// `offered` tells whether it is offered.
TEST_F(AutoFillVault, ReadsOnlyWhatMatchingNeeds) {
    const std::string uuid(kBank);
    // The one item with the required members, followed by `more`.
    const auto one = [&](std::string_view more) {
        // `more` goes in right before the closing brace, so it has to bring its own leading comma.
        return R"([{"id":")" + uuid + R"(","title":"t","username":"","password":"p","url":"bank.example")" +
               std::string(more) + "}]";
    };
    struct Case {
        std::string name;
        std::string plaintext;
        bool offered;
    };
    // The type must be exactly "login", null or absent, while a deletedAt member counts by its
    // mere presence, even as null or false. In the array form the places are id, title, username,
    // password, url, type and deletedAt, the last two optional; a null in the seventh place
    // therefore also keeps the item out.
    const std::vector<Case> cases = {
        {"the fewest members", one(""), true},
        {"white space around the list", " \n" + one("") + "\r\n\t", true},
        {"other members, of any kind, skipped",
         one(R"(,"x":{"y":[1,2,{"z":null}]},"notes":7,"favorite":"ja")"), true},
        {"type login", one(R"(,"type":"login")"), true},
        {"type null counts as absent", one(R"(,"type":null)"), true},
        {"type in other letter case", one(R"(,"type":"Login")"), false},
        {"deletedAt null", one(R"(,"deletedAt":null)"), false},
        {"deletedAt of any value", one(R"(,"deletedAt":false)"), false},
        {"array form of five", R"([[")" + uuid + R"(","t","","p","bank.example"]])", true},
        {"array form with a type", R"([[")" + uuid + R"(","t","","p","bank.example","login"]])", true},
        {"array form with a null type", R"([[")" + uuid + R"(","t","","p","bank.example",null]])", true},
        {"array form with deletedAt null", R"([[")" + uuid + R"(","t","","p","bank.example","login",null]])",
         false},
    };
    for (const auto& c : cases) {
        const auto envelope = vault_with(c.plaintext);
        const auto offered = matching_passwords(session(), envelope, kBankSite);
        // An item that is not offered is passed over, not refused: the list as a whole still
        // reads, and the answer is just empty.
        ASSERT_TRUE(offered) << c.name << ": " << offered.error();
        EXPECT_EQ(offered->size(), c.offered ? 1u : 0u) << c.name;
        EXPECT_EQ(select_matching_password(session(), envelope, kBankSite, kBank).has_value(), c.offered)
            << c.name;
    }

    // Ids are compared as texts: the braced form of the same UUID is another item.
    const auto braced = vault_with(R"([{"id":"{)" + uuid +
                                   R"(}","title":"t","username":"","password":"p","url":"bank.example"}])");
    // The id is handed back as written, braces included, and the select call below needs that same
    // spelling.
    EXPECT_EQ(vesmar_test::must(matching_passwords(session(), braced, kBankSite)).at(0).id, "{" + uuid + "}");
    EXPECT_TRUE(select_matching_password(session(), braced, kBankSite, "{" + uuid + "}"));
    EXPECT_EQ(select_matching_password(session(), braced, kBankSite, kBank).error(), unavailable());
}

// A list that does not read as the item view refuses every call, with the one message of AutoFill.
TEST_F(AutoFillVault, AListThatDoesNotReadRefusesEveryCall) {
    const std::string uuid(kBank);
    // Puts the id first and closes the object, so `members` starts without a comma and may hold a
    // member twice.
    const auto object = [&](std::string_view members) {
        return R"({"id":")" + uuid + R"(",)" + std::string(members) + "}";
    };
    const auto with = [&](std::string_view members) { return "[" + object(members) + "]"; };
    const std::string rest = R"("username":"","password":"p","url":"bank.example")";
    // Each item gets its own id, so a list of 2001 can only be refused for its length, not for
    // equal ids.
    const auto many = [&](int count) {
        Json list = Json::array();
        for (int i = 0; i < count; ++i) {
            list.push_back(item(id_of(i), "https://bank.example", "geheim"));
        }
        return compact(list);
    };
    const auto repeat = [](std::string_view piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) {
            out += piece;
        }
        return out;
    };
    struct Case {
        std::string name;
        std::string plaintext;
    };
    // Each case breaks one rule. Lengths count UTF-16 units, not bytes or characters: the
    // four-byte character after 99 letters counts as two, which makes 101. In the url case
    // "bank.example/" is 13 units, so 2036 more make 2049. The blank title holds a space, a
    // no-break space and a newline, so all three count as white space. The array of eight has one
    // place more than the form knows.
    const std::vector<Case> cases = {
        {"2001 items", many(2001)},
        {"two equal ids",
         "[" + object(R"("title":"t",)" + rest) + "," + object(R"("title":"u",)" + rest) + "]"},
        {"an id that is no UUID", R"([{"id":"bank","title":"t",)" + rest + "}]"},
        {"a blank title", with("\"title\":\" \\u00a0\\n\"," + rest)},
        {"a title of 101 units", with(R"("title":")" + repeat("a", 99) + "\xF0\x9D\x84\x9E\"," + rest)},
        {"a username of 321 units",
         with(R"("title":"t","username":")" + repeat("u", 321) + R"(","password":"p","url":"bank.example")")},
        {"a password of 1025 units",
         with(R"("title":"t","username":"","password":")" + repeat("p", 1025) + R"(","url":"bank.example")")},
        {"a url of 2049 units", with(R"("title":"t","username":"","password":"p","url":"bank.example/)" +
                                     repeat("x", 2049 - 13) + "\"")},
        {"a member given twice", with(R"("title":"t","title":"t",)" + rest)},
        {"a key given twice in a skipped member", with(R"("title":"t","x":{"a":1,"a":2},)" + rest)},
        {"no url", with(R"("title":"t","username":"","password":"p")")},
        {"a null title", with(R"("title":null,)" + rest)},
        {"a number for a username", with(R"("title":"t","username":5,"password":"p","url":"bank.example")")},
        {"a number for the type", with(R"("title":"t",)" + rest + R"(,"type":1)")},
        {"array form of four", R"([[")" + uuid + R"(","t","","p"]])"},
        {"array form of eight", R"([[")" + uuid + R"(","t","","p","bank.example","login",null,1]])"},
        {"an item that is a text", R"(["bank.example"])"},
        {"an object, not a list", R"({"items":[]})"},
        {"text after the list", "[]x"},
        {"not JSON", "geen json"},
    };
    for (const auto& c : cases) {
        const auto envelope = vault_with(c.plaintext);
        const auto listed = matching_passwords(session(), envelope, kBankSite);
        // One bad item refuses the whole list: it is not skipped as a note or a deleted item is.
        ASSERT_FALSE(listed) << c.name;
        EXPECT_EQ(listed.error(), unavailable()) << c.name;
        EXPECT_EQ(select_matching_password(session(), envelope, kBankSite, kBank).error(), unavailable())
            << c.name;
        // open() reads the list through the same checks, though it is given no identifiers.
        EXPECT_EQ(open(session(), envelope).error(), unavailable()) << c.name;
    }

    // At the limits themselves the list still reads.
    for (const auto& plaintext :
         {many(2000), with(R"("title":")" + repeat("a", 98) + "\xF0\x9D\x84\x9E\"," + rest),
          with(R"("title":"t","username":")" + repeat("u", 320) + R"(","password":")" + repeat("p", 1024) +
               R"(","url":"bank.example/)" + repeat("x", 2048 - 13) + "\"")}) {
        // The same sums at the limit: 98 letters and a character of two units make a title of 100,
        // and 13 + 2035 units make a url of 2048. The message shows only the start of the
        // plaintext, as these run to thousands of characters.
        EXPECT_TRUE(matching_passwords(session(), vault_with(plaintext), kBankSite))
            << plaintext.substr(0, 80);
    }
}

TEST_F(AutoFillVault, RequestsWithoutAnHttpsOriginAreRefused) {
    const auto envelope = vault_of(Json::array({item(kBank, "https://bank.example", "geheim")}));
    // A domain must be a bare host: a port, path, user, query, fragment, backslash or scheme makes
    // it unusable, as do an empty text and an empty label. A url must bring https itself, so
    // "bank.example", good as a domain, is refused as a url, and a user name in it is refused too.
    const std::vector<ServiceIdentifier> refused = {
        {Kind::Domain, "bank.example:443"},     {Kind::Domain, "bank.example/login"},
        {Kind::Domain, "anna@bank.example"},    {Kind::Domain, "bank.example\\x"},
        {Kind::Domain, "bank.example#x"},       {Kind::Domain, "bank.example?x"},
        {Kind::Domain, "https://bank.example"}, {Kind::Domain, ""},
        {Kind::Domain, "bank..example"},        {Kind::Url, "bank.example"},
        {Kind::Url, "http://bank.example"},     {Kind::Url, "https://anna@bank.example"},
    };
    for (const auto& identifier : refused) {
        // Alone, and behind an identifier that has an origin: the first refusal ends the request.
        const std::vector<ServiceIdentifier> alone = {identifier};
        // The first identifier alone would match the item in the vault, so an error here shows
        // that a bad identifier is not simply skipped.
        const std::vector<ServiceIdentifier> behind = {{Kind::Domain, "bank.example"}, identifier};
        EXPECT_EQ(origins(alone).error(), unavailable()) << identifier.text;
        EXPECT_EQ(matching_passwords(session(), envelope, behind).error(), unavailable()) << identifier.text;
    }
    const std::vector<ServiceIdentifier> kept = {{Kind::Url, "https://b.example:8443/x"},
                                                 {Kind::Domain, "A.example"},
                                                 {Kind::Url, "https://a.example/"}};
    EXPECT_EQ(vesmar_test::must(origins(kept)),
              (std::vector<std::string>{"https://b.example:8443", "https://a.example", "https://a.example"}));
}

TEST_F(AutoFillVault, UnlocksWithTheMasterPasswordOrTheVaultKey) {
    const auto envelope = vault_of(Json::array({item(kBank, "https://bank.example/login", "geheim")}));
    const Identities expected = {{std::string(kBank), "Bank", "anna@bank.example", "https://bank.example"}};

    // The unlock gives a pair: the session, and the identities that match the request made along
    // with it.
    auto by_password =
        vesmar_test::must(unlock_password(envelope, SecretText(autofill_vaults::kPassword), kBankSite));
    EXPECT_EQ(by_password.second, expected);
    // The session serves the later hand-out.
    EXPECT_EQ(vesmar_test::must(select_matching_password(by_password.first, envelope, kBankSite, kBank))
                  .password.view(),
              "geheim");

    // The key is wrapped in a SecretBytes of its own for the call, and no password is involved;
    // the identities must be the same as by password.
    auto by_key = vesmar_test::must(unlock_device_key(envelope, SecretBytes(session().key()), kBankSite));
    EXPECT_EQ(by_key.second, expected);
    // A session made from the bare key must report the hardened version too, as no password unlock
    // has set it up.
    EXPECT_EQ(by_key.first.min_version(), kHardenedVersion);
    EXPECT_EQ(vesmar_test::must(matching_passwords(by_key.first, envelope, kBankSite)), expected);
}

TEST_F(AutoFillVault, UnlockFailuresPassOnTheMessageOfTheStepThatFailed) {
    const auto envelope = vault_of(Json::array({item(kBank, "https://bank.example", "geheim")}));
    // Opens with the right password or key, but its item has no valid id and lacks members, so the
    // failure comes only when the list is read.
    const auto unreadable = vault_with(R"([{"id":"bank"}])");
    auto broken = envelope;
    broken.format = "iets anders";
    // The expected message is taken from validate() itself, so the checks below hold whatever its
    // wording is.
    const auto validated = broken.validate();
    ASSERT_FALSE(validated);

    // Three steps, three answers: a wrong password gives err(), a malformed envelope the message
    // of its validation, and a list that does not read unavailable().
    EXPECT_EQ(unlock_password(envelope, SecretText("een ander wachtwoord"), kBankSite).error(), err());
    EXPECT_EQ(unlock_password(broken, SecretText(autofill_vaults::kPassword), kBankSite).error(),
              validated.error());
    EXPECT_EQ(unlock_password(unreadable, SecretText(autofill_vaults::kPassword), kBankSite).error(),
              unavailable());

    // A key of the right length but the wrong value gets as far as opening the vault and fails
    // there. The 16-byte key below gets the plain err() instead.
    EXPECT_EQ(unlock_device_key(envelope, crypto::random_secret(32), kBankSite).error(),
              messages::kOpenFailed);
    EXPECT_EQ(unlock_device_key(envelope, crypto::random_secret(16), kBankSite).error(), err());
    EXPECT_EQ(unlock_device_key(broken, SecretBytes(session().key()), kBankSite).error(), validated.error());
    EXPECT_EQ(unlock_device_key(unreadable, SecretBytes(session().key()), kBankSite).error(), unavailable());
    // Envelope and key are both good here, so the refusal comes from the http identifier alone.
    const std::vector<ServiceIdentifier> refused = {{Kind::Url, "http://bank.example"}};
    EXPECT_EQ(unlock_device_key(envelope, SecretBytes(session().key()), refused).error(), unavailable());

    // Another vault's envelope does not open with this session, whatever its key.
    const auto other = autofill_vaults::make_vault(Json::array());
    // Both calls answer err(), not unavailable(): this fails on the envelope not belonging to the
    // session, before any list is read.
    EXPECT_EQ(matching_passwords(session(), other.envelope, kBankSite).error(), err());
    EXPECT_EQ(open(session(), other.envelope).error(), err());
}

// A vault of version 5 was made by the independent implementation; AutoFill leaves it to the application
// to upgrade it first.
TEST(AutoFillOlderVault, IsRefusedBeforeAnyKeyIsUsed) {
    const auto envelope = vesmar_test::fixture_envelope("v5-password-wrap");
    // The checks below mean nothing unless the fixture really is of the older version, so the test
    // stops here if it is not.
    ASSERT_EQ(envelope.version, 5);
    EXPECT_EQ(
        unlock_password(envelope, vesmar_test::secret(vesmar_test::kFixturePassword), kBankSite).error(),
        unavailable());
    // The wrong password gets the same answer as the right one above, which shows that the version
    // is refused before the password is tried.
    EXPECT_EQ(unlock_password(envelope, SecretText("fout"), kBankSite).error(), unavailable());
    EXPECT_EQ(unlock_device_key(envelope, crypto::random_secret(32), kBankSite).error(), unavailable());

    // Session::unlock does accept version 5, which gives a valid session for the old vault. With
    // it the calls below no longer answer unavailable() but ask for the upgrade.
    const auto opened =
        vesmar_test::must(Session::unlock(envelope, vesmar_test::secret(vesmar_test::kFixturePassword)));
    EXPECT_EQ(matching_passwords(opened.first, envelope, kBankSite).error(), messages::kUpgradeSecurityFirst);
    EXPECT_EQ(open(opened.first, envelope).error(), messages::kUpgradeSecurityFirst);
    // The id comes from the fixture's own manifest, so the call is not refused for a made-up id.
    const auto& first_id = vesmar_test::fixture_manifest("v5-password-wrap")["entries"][0]["id"];
    EXPECT_EQ(
        select_matching_password(opened.first, envelope, kBankSite, first_id.get_ref<const Json::string_t&>())
            .error(),
        messages::kUpgradeSecurityFirst);
}

TEST(ServiceIdentifierJson, RoundTripsAndRefusesOtherShapes) {
    for (const ServiceIdentifier& identifier :
         {ServiceIdentifier{Kind::Domain, "bank.example"},
          ServiceIdentifier{Kind::Url, "https://bank.example/\u00e9"}}) {
        // Goes through the written text and back, once for each kind, with a non-ASCII character
        // in the url.
        const auto written = compact(identifier.to_value());
        EXPECT_EQ(vesmar_test::must(ServiceIdentifier::from_text(written)), identifier) << written;
    }
    // Fixes the exact text: "kind" before "value", and the kind in small letters.
    EXPECT_EQ(compact(ServiceIdentifier{Kind::Url, "https://a.example"}.to_value()),
              R"({"kind":"url","value":"https://a.example"})");
    // Reading is looser than writing: the members may come in any order and an unknown one is
    // skipped.
    EXPECT_EQ(
        vesmar_test::must(ServiceIdentifier::from_text(R"({"value":"a.example","extra":1,"kind":"domain"})")),
        (ServiceIdentifier{Kind::Domain, "a.example"}));
    // The kind is compared by exact letter case, both members are required, the value must be a
    // text and a member given twice is refused. Unlike an item in a vault, an identifier has no
    // array form.
    for (const auto* refused : {R"(["domain","a.example"])", R"({"kind":"domain"})",
                                R"({"value":"a.example"})", R"({"kind":"host","value":"a.example"})",
                                R"({"kind":"Domain","value":"a.example"})", R"({"kind":"url","value":5})",
                                R"({"kind":"url","value":"a","value":"b"})", R"("a.example")", "{"}) {
        const auto read = ServiceIdentifier::from_text(refused);
        ASSERT_FALSE(read) << refused;
        EXPECT_EQ(read.error(), unavailable()) << refused;
    }
}

} // namespace
} // namespace vesmar_core::autofill
