// The vault record's reader, writer and guards, and the private folder's identifier check.

#include "app/src/record/record.h"
#include "tests/app/device.h"

#include <gtest/gtest.h>

namespace {

using vesmar_app::check_record_generation;
using vesmar_app::Record;
using vesmar_core::Json;

// Precondition: `text` is valid JSON, since the result is dereferenced unchecked. A repeated key
// is tolerated here, where the last one wins, while `Record::from_text` refuses it.
Json parse(std::string_view text) {
    return *vesmar_core::parse_json(text, vesmar_core::DuplicateKeys::KeepLast);
}

// Builds an envelope whose fields are the same on each call apart from `version` and `salt`, so
// two calls with equal arguments compare equal. A test passes another salt to get an envelope of
// the same version with a different key derivation.
vesmar_core::Envelope envelope(std::uint8_t version, std::string salt = "c2FsdA==") {
    vesmar_core::Envelope e;
    e.format = "orvel-vault";
    e.version = version;
    e.kdf = {"PBKDF2", "SHA-256", 600000, std::move(salt)};
    e.cipher = {"AES-GCM", "aXY="};
    e.data = "ZGF0YQ==";
    // Only version 6 carries a password wrap; for any other version the member stays unset.
    if (version == 6) {
        e.password_wrap = vesmar_core::PasswordWrap{"cw==", "aQ==", "ZA=="};
    }
    return e;
}

// `archives` keeps its default, the empty list. A test that needs archives sets them afterwards.
Record with(std::optional<vesmar_core::Envelope> e, std::string_view meta = "{}") {
    Record record;
    record.envelope = std::move(e);
    record.meta = parse(meta);
    return record;
}

// In the array form the position gives the meaning: envelope, meta, archives. Missing trailing
// elements take their defaults, so `[null,7]` has the meta 7 and no archives, and `[null,{},[1]]`
// has one archive. Meta may be any JSON value, null included, and an unknown key such as `other`
// does not stop the read.
TEST(Record, ReadsTheObjectAndTheArrayForm) {
    struct Case {
        std::string_view text;
        bool envelope;
        std::string_view meta;
        std::size_t archives;
    };
    const std::string env = envelope(5).compact();
    const std::vector<Case> cases = {
        {"{}", false, "{}", 0},
        {R"({"meta":null})", false, "null", 0},
        {R"({"meta":[1],"archives":[{},{}],"other":{"x":1}})", false, "[1]", 2},
        {"[null]", false, "{}", 0},
        {"[null,7]", false, "7", 0},
        {"[null,{},[1]]", false, "{}", 1},
    };
    for (const auto& c : cases) {
        auto record = Record::from_text(std::string(c.text));
        ASSERT_TRUE(record) << c.text;
        EXPECT_EQ(record->envelope.has_value(), c.envelope);
        EXPECT_EQ(record->meta, parse(c.meta)) << c.text;
        EXPECT_EQ(record->archives.size(), c.archives);
    }
    auto full = Record::from_text("[" + env + "]");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->envelope, envelope(5));
    // Refused are an array with no element or with four, archives that are no array, a top level
    // that is neither object nor array, a repeated key, and an envelope lacking its other members.
    // An explicit null is thus fine for meta but not for archives.
    for (std::string_view bad :
         {"[]", "[null,{},[],{}]", R"({"archives":null})", R"({"archives":{}})", "null", "1",
          R"({"meta":{},"meta":{}})", R"({"envelope":{"format":"orvel-vault"}})"}) {
        EXPECT_FALSE(Record::from_text(std::string(bad))) << bad;
    }
    // `data` written with an escape is read through the tree, to the same value.
    auto escaped = envelope(5);
    escaped.data = "ZGF0/YQ==";
    auto text = with(escaped).compact();
    ASSERT_TRUE(text);
    std::string written(text->data(), text->size());
    // JSON allows a slash to be written plain or as `\/`. The writer leaves it plain, and the
    // search relies on that: were `0/Y` not found, `replace` would throw for a position past the
    // end.
    written.replace(written.find("0/Y"), 3, R"(0\/Y)");
    EXPECT_EQ(Record::from_text(written), with(escaped)) << written;
}

// A command's arguments give up `meta` and `archives` to the record it reads; what it reads, and every
// refusal's text, is what the copying reader gives.
TEST(Record, TheTakingReaderReadsAsTheCopyingOne) {
    const std::string env = envelope(6).compact();
    const std::vector<std::string> texts = {
        R"({"meta":{"drive":{"a":[1]}},"archives":[{"x":"y"}],"other":1})",
        "[null,{},[1]]",
        "[" + env + R"(,{"k":true},[]])",
        R"({"envelope":)" + env + "}",
        "[]",
        R"({"archives":{}})",
        R"({"envelope":{"format":"orvel-vault"}})",
        "1",
    };
    for (const auto& text : texts) {
        const Json value = parse(text);
        const auto copied = Record::from_value(value);
        // The copy is a temporary, so the overload that takes its argument apart is chosen and
        // `value` itself stays whole.
        auto taken = Record::from_value(Json(value));
        // Both must agree on success before either is dereferenced: the branches below look at
        // `copied` alone and then read the value or the error of both.
        ASSERT_EQ(copied.has_value(), taken.has_value()) << text;
        if (copied) {
            EXPECT_EQ(*taken, *copied) << text;
        } else {
            EXPECT_EQ(taken.error().text, copied.error().text) << text;
        }
    }
}

TEST(Record, WritesEveryKeyWithTheEnvelopeInItsOwnOrder) {
    // An empty record still writes all three keys, with null for the absent envelope.
    EXPECT_EQ(*Record{}.compact(), R"({"envelope":null,"meta":{},"archives":[]})");
    // The meta keys are given out of order on purpose: `b` before `a`, and `d` before `c`. They
    // come out sorted at each depth, as do those of the archives, while the envelope keeps the
    // order of its own `compact`.
    Record record = with(envelope(6), R"({"b":1,"a":{"d":2,"c":3}})");
    record.archives = parse(R"([{"z":0,"y":1}])");
    const std::string expected = R"({"envelope":)" + envelope(6).compact() +
                                 R"(,"meta":{"a":{"c":3,"d":2},"b":1},"archives":[{"y":1,"z":0}]})";
    EXPECT_EQ(std::string(record.compact()->data(), record.compact()->size()), expected);
    // Read back, `data` taken out of the file's own buffer, with the members after it intact.
    EXPECT_EQ(Record::from_text(expected), record);
    EXPECT_EQ(Record::from_text(" " + expected + "\n"), record);
    // The pieces a save writes are the same bytes, with `data` apart where it needs no escape.
    for (const std::string data : {"ZGF0YQ==", "", "a\"b", "tab\there", "ab\\"}) {
        record.envelope->data = data;
        const auto whole = record.compact();
        const auto pieces = record.compact_pieces();
        ASSERT_TRUE(whole && pieces) << data;
        const auto text = [](const auto& piece) { return std::string(piece.data(), piece.size()); };
        EXPECT_EQ(text(pieces->head) + text(pieces->data) + text(pieces->tail), text(*whole)) << data;
        // When `data` needs an escape its piece is empty and the escaped text lies in the head or
        // the tail. For `a"b` the middle piece is "", yet the three joined still equal the whole.
        // An empty `data` gives an empty piece as well.
        EXPECT_EQ(pieces->data, data.find_first_of("\"\\\t") == std::string::npos ? data : "") << data;
        EXPECT_EQ(Record::from_text(std::string(whole->data(), whole->size())), record) << data;
    }
}

// Only the JSON value true counts. The number 1, the string "true", an absent key and a meta that
// is no object all read as false, without an error.
TEST(Record, MetaFlagsCountOnlyWhenTrue) {
    EXPECT_TRUE(with(std::nullopt, R"({"drivePaused":true})").meta_flag("drivePaused"));
    for (std::string_view meta :
         {R"({"drivePaused":1})", R"({"drivePaused":"true"})", "{}", "[true]", "true"}) {
        EXPECT_FALSE(with(std::nullopt, meta).meta_flag("drivePaused")) << meta;
    }
}

// Once the stored envelope is version 6, the next record must have a version 6 envelope with the
// same key derivation; a changed salt or iteration count is enough for refusal. If the stored meta
// also has both `credentialRotation` and `drivePaused` true, the next meta must keep `drivePaused`
// true. A stored record with version 5, or with no envelope, is held to neither rule.
TEST(Record, GenerationGuard) {
    const std::string_view kNone = "";
    const std::string_view kRecovery = "Gebruik de herstelstappen om je kluis te vervangen.";
    const std::string_view kSecure = "Gebruik de beveiligde herstelstappen om je kluis te vervangen.";
    const std::string_view kFolder =
        "Kies eerst bewust een nieuwe Vesmar-map om synchronisatie te hervatten.";
    const std::string_view rotated = R"({"credentialRotation":true,"drivePaused":true})";
    struct Case {
        Record stored, next;
        std::string_view message;
    };
    auto other_kdf = envelope(6);
    // The salt stays the same here, so this case shows that the iteration count is compared too.
    other_kdf.kdf.iterations = 1;
    const std::vector<Case> cases = {
        {with(std::nullopt), with(std::nullopt), kNone},
        {with(envelope(5)), with(std::nullopt), kNone},
        {with(envelope(5)), with(envelope(6, "b3RoZXI=")), kNone},
        {with(envelope(6)), with(std::nullopt), kRecovery},
        {with(envelope(6)), with(envelope(5)), kSecure},
        {with(envelope(6)), with(envelope(6, "b3RoZXI=")), kSecure},
        {with(envelope(6)), with(other_kdf), kSecure},
        {with(envelope(6)), with(envelope(6)), kNone},
        {with(envelope(6), rotated), with(envelope(6)), kFolder},
        {with(envelope(6), rotated), with(envelope(6), R"({"drivePaused":false})"), kFolder},
        {with(envelope(6), rotated), with(envelope(6), R"({"drivePaused":true})"), kNone},
        {with(envelope(6), R"({"drivePaused":true})"), with(envelope(6)), kNone},
        {with(envelope(5), rotated), with(envelope(5)), kNone},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto result = check_record_generation(cases[i].stored, cases[i].next);
        // Acceptance is mapped to the empty text, so one comparison covers both outcomes.
        EXPECT_EQ(result ? std::string_view() : std::string_view(result.error()), cases[i].message)
            << "case " << i;
    }
}

// A page hands back the record it read before a sync settled a conflict, pushed or compacted: what the
// sync wrote under the record lock stays, and the page's own keys stay the page's.
TEST(Record, APageSaveKeepsTheStoredReserveCopiesAndFolderState) {
    struct Case {
        std::string_view stored;
        std::string_view page;
        std::string_view written;
    };
    // `drive` and `drivePaused` follow the stored meta, in their absence as well as their value;
    // the other keys follow the page. In the first case the page's heads `n1` give way to `n2`,
    // but its `enabled` stays true. In the last, a stored meta that is no object holds no folder
    // state, so the page's `drive` is dropped and `{}` remains.
    const std::vector<Case> cases = {
        // The sync's newer base and its enabled switch-off; the page's own key kept.
        {R"({"drive":{"baseData":"b","folderId":"f","heads":["n2"]},"enabled":false})",
         R"({"drive":{"baseData":"a","folderId":"f","heads":["n1"]},"enabled":true,"own":1})",
         R"({"drive":{"baseData":"b","folderId":"f","heads":["n2"]},"enabled":true,"own":1})"},
        // A disconnect removed the folder state after the page read it: it does not come back.
        {R"({"enabled":false})", R"({"drive":{"heads":[]},"drivePaused":false})", R"({})"},
        // A choice of folder ended the pause after the page read it.
        {R"({"credentialRotation":true,"drivePaused":false})",
         R"({"credentialRotation":true,"drivePaused":true})",
         R"({"credentialRotation":true,"drivePaused":false})"},
        // A page's meta that is no object: kept as sent unless there is folder state to keep.
        {R"({"enabled":false})", "null", "null"},
        {R"({"drive":[]})", "null", R"({"drive":[]})"},
        {"[1]", R"({"drive":{}})", "{}"},
    };
    for (const auto& c : cases) {
        Record stored = with(envelope(5), c.stored);
        // Only the stored record gets an archive. The page's list is empty, so the archive found
        // after the call can only have come from `stored`.
        stored.archives = parse(R"([{"createdAt":"1","envelope":null}])");
        Record page = with(envelope(5), c.page);
        // `stored` is given up to the call, which is why each round builds it anew.
        vesmar_app::keep_native_parts(page, std::move(stored));
        EXPECT_EQ(page.meta, parse(c.written)) << c.stored << " + " << c.page;
        EXPECT_EQ(page.archives, parse(R"([{"createdAt":"1","envelope":null}])"));
        EXPECT_EQ(page.envelope, envelope(5));
    }
}

// The identifier must match exactly: another letter case, a trailing dot, a suffix and an empty
// one are each refused, both when asking for the path and when writing.
TEST(Record, APrivateFileIsNeverTouchedUnderAnotherIdentifier) {
    vesmar_test::TempFolder folder;
    // The test itself never creates this folder, so its existence after a refused write would show
    // that the program had made it.
    const auto data = folder.path() / "data";
    for (std::string identifier : {"nl.vesmar.Desktop", "nl.vesmar.desktop.", "nl.vesmar.desktop.test", ""}) {
        vesmar_test::Device device(data, identifier);
        auto path = vesmar_app::private_record_path(device.app.record_home());
        ASSERT_FALSE(path) << identifier;
        EXPECT_EQ(
            path.error(),
            "Deze Vesmar-build vereist zijn eigen app-id. Start een proefbuild nooit als je gewone Vesmar.");
        auto written =
            vesmar_app::write_record(device.app.record_home(), device.app.sessions, Record{}, std::nullopt);
        EXPECT_FALSE(written);
        EXPECT_FALSE(std::filesystem::exists(data)) << "not even the folder is made";
    }
    // Without an identifier argument the device uses its default, which passes the check, and the
    // record's path lies directly in the data folder.
    vesmar_test::Device device(data);
    EXPECT_EQ(*vesmar_app::private_record_path(device.app.record_home()), data / "vault.json");
}

} // namespace
