// The one writer of vault.json: the bytes it puts on disk, and what it keeps when many callers change
// the record at once.

#include "app/src/record/hold.h"
#include "app/src/record/record.h"
#include "tests/app/device.h"
#include "tests/support/file_bytes.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/kdf.h"
#include "vesmar-core/src/formats/base64.h"

#include <cstdint>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using vesmar_app::HeldRecord;
using vesmar_app::Record;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Status;

Json parse(std::string_view text) {
    return *vesmar_core::parse_json(text, vesmar_core::DuplicateKeys::Refuse);
}

std::string base64_of(std::string_view text) {
    return vesmar_core::encode_base64(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string base64_of(std::size_t bytes, std::uint8_t seed) {
    std::vector<std::uint8_t> raw(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        raw[i] = static_cast<std::uint8_t>(seed + i * 131);
    }
    return vesmar_core::encode_base64(raw);
}

// An envelope that the record's reader and the page's save accept, its `data` `data_bytes` long before
// encoding.
vesmar_core::Envelope envelope(std::uint8_t version, std::size_t data_bytes, std::uint8_t seed = 1) {
    vesmar_core::Envelope e;
    e.format = vesmar_core::kEnvelopeFormat;
    e.version = version;
    e.kdf = {std::string(vesmar_core::kKdfName), std::string(vesmar_core::kKdfHash),
             vesmar_core::kKdfIterations, base64_of(vesmar_core::kSaltSize, 7)};
    e.cipher = {std::string(vesmar_core::kCipherName), base64_of(vesmar_core::crypto::kNonceSize, 9)};
    e.data = base64_of(data_bytes, seed);
    if (version >= 5) {
        e.recovery = vesmar_core::RecoveryWrap{base64_of(12, 3), base64_of(48, 4)};
    }
    if (version == 6) {
        e.password_wrap = vesmar_core::PasswordWrap{base64_of(32, 5), base64_of(12, 6), base64_of(48, 8)};
    }
    return e;
}

Record record_of(std::optional<vesmar_core::Envelope> e, std::string_view meta, std::string_view archives) {
    Record record;
    record.envelope = std::move(e);
    record.meta = parse(meta);
    record.archives = parse(archives);
    return record;
}

// The record as one text built member by member, the envelope through its own whole-text writer that
// escapes `data` as any other string: what the file must hold, byte for byte.
std::string whole_text(const Record& record) {
    const auto text = [](const auto& secure) { return std::string(secure->data(), secure->size()); };
    return R"({"envelope":)" + (record.envelope ? record.envelope->compact() : std::string("null")) +
           R"(,"meta":)" + text(vesmar_core::dump_compact(record.meta)) + R"(,"archives":)" +
           text(vesmar_core::dump_compact(record.archives)) + "}";
}

std::string text_of(const Json& value) {
    const auto& text = value.get_ref<const Json::string_t&>();
    return {text.data(), text.size()};
}

struct Fixture {
    vesmar_test::TempFolder folder;
    vesmar_test::Device device{folder.path() / "data"};
    vesmar_app::RecordHome home() const { return device.app.record_home(); }
    std::filesystem::path file() const { return folder.path() / "data" / "vault.json"; }
};

TEST(HeldRecord, WritesTheBytesOfTheWholeText) {
    const Json copy = [] {
        Json c = Json::object();
        c["createdAt"] = "1765000000000";
        c["envelope"] = envelope(6, 200, 40).to_value();
        c["reason"] = "drive-conflict";
        return c;
    }();
    Json saved_copy = copy;
    saved_copy["savedToFile"] = true;
    auto escaped = envelope(6, 32);
    escaped.data = "not\"base64\\at\nall\x01/é";
    struct Case {
        std::string_view name;
        Record record;
    };
    const std::vector<Case> cases = {
        {"empty", Record{}},
        {"no envelope, folder state",
         record_of(std::nullopt, R"({"drivePaused":false,"enabled":false})", "[]")},
        {"version 6 with the folder's state",
         record_of(envelope(6, 4000),
                   R"({"drive":{"baseData":"abc","folderId":"f-1","heads":["n2","n1"]},"enabled":true})",
                   "[]")},
        {"version 5 without a password wrap", record_of(envelope(5, 64), "{}", "[]")},
        {"an early version", record_of(envelope(1, 16), R"({"x":[1,2.5,-3,null,true]})", "[]")},
        {"reserve copies",
         [&] {
             auto r = record_of(envelope(6, 1000), R"({"credentialRotation":true,"drivePaused":true})", "[]");
             r.archives = Json::array({copy, saved_copy, Json(nullptr), Json::object()});
             return r;
         }()},
        // A vault with pictures: `data` is megabytes.
        {"pictures", record_of(envelope(6, 3'000'000, 11), R"({"enabled":false})", "[]")},
        {"unicode and escapes in meta and copies",
         record_of(envelope(6, 100),
                   "{\"naam\":\"Zoë ☃ 日本 😀\",\"ctl\":\"a\\u0001b\\n\\t\\\"\\\\/\",\"é\":{}}",
                   "[\"\\u007f\",\"ÿ\"]")},
        {"empty lists and objects",
         record_of(envelope(6, 16), R"({"drive":{"heads":[]},"e":{},"l":[[]]})", "[[],{}]")},
        {"meta of another shape", record_of(envelope(6, 16), "[1,\"two\"]", "[]")},
        {"null meta", record_of(std::nullopt, "null", "[]")},
        // `data` that needs escapes is written through the whole-text path itself.
        {"data that needs escapes", record_of(escaped, "{}", "[]")},
    };
    Fixture place;
    for (const auto& c : cases) {
        auto held = vesmar_app::local_lock(place.home());
        ASSERT_TRUE(held) << c.name;
        ASSERT_TRUE(held->write(c.record)) << c.name;
        const std::string bytes = vesmar_test::file_bytes(place.file());
        EXPECT_EQ(bytes, whole_text(c.record)) << c.name;
        // The reply of read_record is the same text.
        const auto reply = c.record.compact();
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(bytes, std::string_view(reply->data(), reply->size())) << c.name;
        EXPECT_EQ(Record::from_text(bytes), c.record) << c.name;
    }
    // A literal of the format, so that the pieces and the whole text cannot drift apart together.
    auto held = vesmar_app::local_lock(place.home());
    ASSERT_TRUE(held->write(record_of(std::nullopt, R"({"b":[],"a":"é"})", "[{}]")));
    EXPECT_EQ(vesmar_test::file_bytes(place.file()),
              R"({"envelope":null,"meta":{"a":"é","b":[]},"archives":[{}]})");
}

// A record that cannot be written leaves the stored one as it was, whichever writer tried.
TEST(HeldRecord, ARecordThatCannotBeWrittenLeavesTheFileAsItWas) {
    Fixture place;
    ASSERT_TRUE(vesmar_test::store_record(place.home(), record_of(envelope(6, 64), R"({"k":1})", "[]")));
    const std::string before = vesmar_test::file_bytes(place.file());
    auto bad = record_of(envelope(6, 64), "{}", "[]");
    bad.meta["k"] = std::string("\xff");
    auto held = vesmar_app::local_lock(place.home());
    const auto written = held->write(bad);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Opslaan is mislukt.");
    const auto changed = held->change([](Record& stored) -> Status {
        stored.archives.push_back(std::string("\xfe"));
        return {};
    });
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "Opslaan is mislukt.");
    // A change that fails or changes nothing writes nothing.
    EXPECT_EQ(held->change([](Record&) -> Status { return vesmar_core::fail("eigen tekst"); }).error(),
              "eigen tekst");
    EXPECT_TRUE(held->change([](Record& stored) -> Result<bool> {
        stored.meta["k"] = 2;
        return false;
    }));
    EXPECT_EQ(vesmar_test::file_bytes(place.file()), before);
}

// Page saves, native changes and two writes under one hold, from several threads at once in an order
// that a seed draws: every change that answered success is in the final record, and the page's saves,
// each made against the envelope it read, form one unbroken chain.
TEST(HeldRecord, ConcurrentWritersKeepEveryChange) {
    constexpr int kThreads = 4;
    constexpr int kSteps = 24;
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(fmt::format("seed {}", seed));
        Fixture place;
        const auto first = envelope(5, 64, 0);
        ASSERT_TRUE(vesmar_test::store_record(place.home(), record_of(first, "{}", "[]")));

        struct Done {
            std::vector<std::string> copies;                        // archives elements added, by their mark
            std::vector<std::string> heads;                         // folder heads added
            std::vector<std::string> page_marks;                    // page meta keys of saves that succeeded
            std::vector<std::pair<std::string, std::string>> saves; // expected data -> new data
            std::vector<std::string> failures;
        };
        std::vector<Done> done(kThreads);
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937 random(seed * 1000 + static_cast<std::uint32_t>(t));
                Done& mine = done[static_cast<std::size_t>(t)];
                const auto home = place.home();
                const auto yield_a_little = [&] {
                    for (auto n = random() % 4; n > 0; --n) {
                        std::this_thread::yield();
                    }
                };
                start.arrive_and_wait();
                for (int step = 0; step < kSteps; ++step) {
                    const std::string mark = fmt::format("t{}-{}", t, step);
                    yield_a_little();
                    switch (random() % 4) {
                    case 0: { // a native writer adds a reserve copy
                        auto ok = vesmar_app::change_record(home, [&](Record& stored) -> Status {
                            Json copy = Json::object();
                            copy["mark"] = mark;
                            stored.archives.push_back(std::move(copy));
                            yield_a_little();
                            return {};
                        });
                        ok ? mine.copies.push_back(mark) : mine.failures.push_back(ok.error());
                        break;
                    }
                    case 1: { // a sync's two writes under one hold, a head in each
                        auto held = vesmar_app::local_lock(home);
                        auto stored = held ? held->load() : Result<Record>(std::unexpected(held.error()));
                        if (!stored) {
                            mine.failures.push_back(stored.error());
                            break;
                        }
                        for (const std::string& head : {mark + "a", mark + "b"}) {
                            stored->meta["drive"]["heads"].push_back(head);
                            yield_a_little();
                            auto ok = held->write(*stored);
                            ok ? mine.heads.push_back(head) : mine.failures.push_back(ok.error());
                        }
                        break;
                    }
                    default: { // the page: read, then save against what it read, again when refused
                        for (;;) {
                            auto read = vesmar_app::read_record(home);
                            if (!read) {
                                mine.failures.push_back(read.error());
                                break;
                            }
                            const std::string expected = read->envelope->data;
                            yield_a_little();
                            // A version-5 vault: its saves need no open session.
                            read->envelope = envelope(5, 16);
                            read->envelope->data = base64_of(mark + " sealed with the page's own key");
                            read->meta[std::string_view(mark)] = true;
                            const std::string data = read->envelope->data;
                            auto ok = vesmar_app::write_record(home, place.device.app.sessions,
                                                               std::move(*read), expected);
                            if (ok) {
                                mine.saves.emplace_back(expected, data);
                                mine.page_marks.push_back(mark);
                                break;
                            }
                            if (ok.error() != "Je kluis is ondertussen gewijzigd. Probeer opnieuw.") {
                                mine.failures.push_back(ok.error());
                                break;
                            }
                        }
                    }
                    }
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }

        const auto stored = vesmar_app::read_record(place.home());
        ASSERT_TRUE(stored);
        std::multiset<std::string> copies;
        for (const auto& element : stored->archives) {
            copies.insert(text_of(element.at("mark")));
        }
        std::multiset<std::string> heads;
        if (stored->meta.contains("drive")) {
            for (const auto& head : stored->meta["drive"]["heads"]) {
                heads.insert(text_of(head));
            }
        }
        std::multiset<std::string> wanted_copies, wanted_heads;
        std::map<std::string, std::string> next_of;
        std::size_t saves = 0;
        for (const auto& d : done) {
            EXPECT_TRUE(d.failures.empty()) << d.failures.front();
            wanted_copies.insert(d.copies.begin(), d.copies.end());
            wanted_heads.insert(d.heads.begin(), d.heads.end());
            for (const auto& mark : d.page_marks) {
                EXPECT_TRUE(stored->meta.contains(std::string_view(mark))) << mark;
            }
            for (const auto& [from, to] : d.saves) {
                EXPECT_TRUE(next_of.emplace(from, to).second) << "two saves made against one envelope";
                ++saves;
            }
        }
        EXPECT_EQ(copies, wanted_copies);
        EXPECT_EQ(heads, wanted_heads);
        // Following the chain from the first envelope passes every save and ends at the stored one.
        std::string at = first.data;
        std::size_t steps = 0;
        for (auto it = next_of.find(at); it != next_of.end(); it = next_of.find(at)) {
            at = it->second;
            ++steps;
        }
        EXPECT_EQ(steps, saves);
        EXPECT_EQ(at, stored->envelope->data);
    }
}

} // namespace
