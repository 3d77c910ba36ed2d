// The icon command through the real dispatcher: the host check, admission by the stored items, the
// cache that answers without the network, the setting, and the vault key that binds the cache.
#include "app/src/dispatcher/commands.h"
#include "app/src/dispatcher/hooks.h"
#include "app/src/icons/cache.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"
#include "tests/app/device.h"
#include "tests/app/icon_server.h"

#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace vesmar_app::service_icons {
namespace {

using vesmar_core::Json;

Json item(const std::string& id, const std::string& url) {
    auto value = vesmar_core::parse_json(
        R"({"createdAt":"2026-01-01T00:00:00Z","favorite":false,"notes":"","password":"","title":"Site",)"
        R"("updatedAt":"2026-01-01T00:00:00Z","username":""})",
        vesmar_core::DuplicateKeys::Refuse);
    (*value)["id"] = id;
    (*value)["url"] = url;
    return *value;
}

// `first` is the host part of the first item's site; "tacks" keeps every size as it is.
Json items_json(const std::string& first = "touch") {
    return Json::array(
        {item("8d4c1a52-1f6e-4b0e-9a57-2f1d0c3b4a51", "https://www." + first + ".vesmar-icons.nl/login"),
         item("8d4c1a52-1f6e-4b0e-9a57-2f1d0c3b4a52", "favicon.vesmar-icons.nl"),
         item("8d4c1a52-1f6e-4b0e-9a57-2f1d0c3b4a53", "nothing.vesmar-icons.nl")});
}

vesmar_core::Session session_with_key(std::uint8_t fill) {
    vesmar_core::Envelope header;
    header.format = std::string(vesmar_core::kEnvelopeFormat);
    header.version = 5;
    header.kdf = {.name = "PBKDF2",
                  .hash = "SHA-256",
                  .iterations = 600'000,
                  .salt = "c2FsdC1mb3ItdGhlLXZlc21hci1pY29uLXRlc3RzISE="};
    return *vesmar_core::Session::from_vault_key(
        header, vesmar_core::SecretBytes(std::vector<std::uint8_t>(32, fill)));
}

class IconCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new vesmar_test::IconServer(Json::object({
            {"touch.vesmar-icons.nl/apple-touch-icon.png",
             Json::object({{"status", 200},
                           {"body", vesmar_test::base64_of(vesmar_test::icon_fixture("png-8.png"))}})},
            {"favicon.vesmar-icons.nl/favicon.ico",
             Json::object(
                 {{"status", 200},
                  {"body", vesmar_test::base64_of(vesmar_test::icon_fixture("ico-bmp-largest.ico"))}})},
        }));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        device.app.icon_access.rules = server_->rules();
        session_id = open_vault(1);
    }

    // Stores a vault of `items` (the three of items_json) under a vault key of `fill` bytes and opens it.
    std::string open_vault(std::uint8_t fill, const Json& items = items_json()) {
        auto session = session_with_key(fill);
        auto envelope = session.seal(items, 5, std::nullopt, std::nullopt);
        if (!envelope) {
            throw std::runtime_error(envelope.error());
        }
        Record record;
        record.envelope = *envelope;
        EXPECT_TRUE(vesmar_test::store_record(device.app.record_home(), record).has_value());
        auto opened = vesmar_app::open_vault(device.app.sessions, device.app.sessions.lock_epoch.load(),
                                             std::move(session), *envelope, items);
        return opened->key;
    }

    // The record of a vault of `items` under the vault key of open_vault(1).
    static Record sealed_record(const Json& items) {
        auto envelope = session_with_key(1).seal(items, 5, std::nullopt, std::nullopt);
        if (!envelope) {
            throw std::runtime_error(envelope.error());
        }
        Record record;
        record.envelope = *envelope;
        return record;
    }

    // The command is under way when this returns; the icon command on a worker thread of its own.
    std::future<Reply> start(std::string_view name, Json args) {
        auto reply = std::make_shared<std::promise<Reply>>();
        auto answered = reply->get_future();
        Responder respond = [reply](Reply value) { reply->set_value(std::move(value)); };
        EXPECT_TRUE(dispatch_command(device.app, name, args, respond));
        return answered;
    }

    static vesmar_core::Result<Json> parsed(Reply value) {
        if (!value) {
            return std::unexpected(value.error());
        }
        return *vesmar_core::parse_json(std::string_view(value->data(), value->size()),
                                        vesmar_core::DuplicateKeys::Refuse);
    }

    vesmar_core::Result<Json> call(std::string_view name, Json args) {
        return parsed(start(name, std::move(args)).get());
    }

    std::future<Reply> start_icon(const std::string& host) {
        return start("get_service_icon", Json::object({{"sessionId", session_id}, {"host", host}}));
    }

    vesmar_core::Result<Json> icon(const std::string& host) { return parsed(start_icon(host).get()); }

    std::optional<Cached> entry_of(const std::string& host) {
        return read_cache(device.app.platform.files, *cache_dir(device.app.record_home()),
                          cache_key(session_with_key(1)), host);
    }

    std::size_t requests_to(const std::string& host) {
        std::size_t count = 0;
        for (const auto& request : server_->requests()) {
            count += request.at("host") == host ? 1U : 0U;
        }
        return count;
    }

    std::size_t cache_files() {
        std::size_t count = 0;
        const auto icons = *cache_dir(device.app.record_home());
        if (std::filesystem::exists(icons)) {
            for (const auto& entry : std::filesystem::directory_iterator(icons)) {
                count += entry.path().extension() == ".icon" ? 1U : 0U;
            }
        }
        return count;
    }

    static bool is_image(const vesmar_core::Result<Json>& reply) {
        if (!reply || !reply->at("image").is_string()) {
            return false;
        }
        const auto& text = reply->at("image").get_ref<const vesmar_core::SecureString&>();
        return std::string_view(text.data(), text.size()).starts_with("data:image/png;base64,");
    }

    static vesmar_test::IconServer* server_;
    vesmar_test::TempFolder folder;
    vesmar_test::Device device{folder.path()};
    std::string session_id;
};

vesmar_test::IconServer* IconCommand::server_ = nullptr;

TEST_F(IconCommand, HostsAreCheckedThenAdmittedByTheStoredItems) {
    EXPECT_EQ(icon("Touch.vesmar-icons.nl"), Json::object({{"image", nullptr}}));
    EXPECT_EQ(icon("touch.vesmar-icons.nl.").value(), Json::object({{"image", nullptr}}));
    EXPECT_EQ(icon("other.vesmar-icons.nl").error(), "Het diensticoon is niet beschikbaar.");
    EXPECT_EQ(call("get_service_icon",
                   Json::object({{"sessionId", "no-such-session"}, {"host", "touch.vesmar-icons.nl"}}))
                  .error(),
              "Je kluis is vergrendeld. Open hem opnieuw.");
    EXPECT_EQ(requests_to("other.vesmar-icons.nl"), 0U);
}

TEST_F(IconCommand, FetchedIconsAreCachedAndServedWithoutTheNetwork) {
    const std::size_t before = requests_to("touch.vesmar-icons.nl");
    const auto first = icon("touch.vesmar-icons.nl");
    EXPECT_TRUE(is_image(first));
    EXPECT_EQ(requests_to("touch.vesmar-icons.nl"), before + 1);
    EXPECT_EQ(icon("touch.vesmar-icons.nl"), first);
    EXPECT_EQ(requests_to("touch.vesmar-icons.nl"), before + 1);

    // A site without any icon is remembered for 15 minutes, then asked again.
    EXPECT_EQ(icon("nothing.vesmar-icons.nl").value(), Json::object({{"image", nullptr}}));
    const std::size_t asked = requests_to("nothing.vesmar-icons.nl");
    EXPECT_EQ(icon("nothing.vesmar-icons.nl").value(), Json::object({{"image", nullptr}}));
    EXPECT_EQ(requests_to("nothing.vesmar-icons.nl"), asked);
    device.clock.advance(std::chrono::seconds(900), ManualClock::Which::Wall);
    EXPECT_EQ(icon("nothing.vesmar-icons.nl").value(), Json::object({{"image", nullptr}}));
    EXPECT_GT(requests_to("nothing.vesmar-icons.nl"), asked);
    EXPECT_EQ(cache_files(), 2U);
}

TEST_F(IconCommand, SwitchedOffServesTheCacheAndFetchesNothing) {
    ASSERT_TRUE(is_image(icon("touch.vesmar-icons.nl")));
    EXPECT_EQ(call("set_service_icons", Json::object({{"enabled", false}})).value(),
              Json::object({{"enabled", false}}));
    EXPECT_EQ(call("service_icon_status", Json::object()).value(), Json::object({{"enabled", false}}));
    // Even an expired icon is served as it is.
    device.clock.advance(std::chrono::seconds(2'592'000), ManualClock::Which::Wall);
    const std::size_t before = requests_to("touch.vesmar-icons.nl") + requests_to("favicon.vesmar-icons.nl");
    EXPECT_TRUE(is_image(icon("touch.vesmar-icons.nl")));
    EXPECT_EQ(icon("favicon.vesmar-icons.nl").value(), Json::object({{"image", nullptr}}));
    EXPECT_EQ(requests_to("touch.vesmar-icons.nl") + requests_to("favicon.vesmar-icons.nl"), before);
    EXPECT_EQ(cache_files(), 1U);

    EXPECT_EQ(call("set_service_icons", Json::object({{"enabled", true}})).value(),
              Json::object({{"enabled", true}}));
    EXPECT_TRUE(is_image(icon("favicon.vesmar-icons.nl")));
    EXPECT_EQ(cache_files(), 2U);
}

TEST_F(IconCommand, ADamagedSettingStopsFetching) {
    const auto setting =
        private_record_path(device.app.record_home())->parent_path() / "service-icons-setting.json";
    const std::vector<std::string> damaged = {R"({"enabled":"yes"})", "{}", "not json",
                                              R"({"enabled":true})" + std::string(1025 - 16, ' ')};
    for (const auto& text : damaged) {
        std::ofstream(setting, std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(call("service_icon_status", Json::object()).error(), "Het diensticoon is niet beschikbaar.")
            << text;
        EXPECT_EQ(icon("favicon.vesmar-icons.nl").error(), "Het diensticoon is niet beschikbaar.") << text;
    }
    // Exactly 1,024 bytes are still read.
    std::ofstream(setting, std::ios::binary | std::ios::trunc)
        << R"({"enabled":true})" + std::string(1024 - 16, ' ');
    EXPECT_EQ(call("service_icon_status", Json::object()).value(), Json::object({{"enabled", true}}));
}

TEST_F(IconCommand, ANewVaultKeyFetchesEveryHostAnew) {
    ASSERT_TRUE(is_image(icon("touch.vesmar-icons.nl")));
    const std::size_t before = requests_to("touch.vesmar-icons.nl");
    clear_sessions(device.app.sessions);
    session_id = open_vault(2);
    EXPECT_TRUE(is_image(icon("touch.vesmar-icons.nl")));
    EXPECT_EQ(requests_to("touch.vesmar-icons.nl"), before + 1);
    EXPECT_EQ(cache_files(), 2U) << "the old entry stays until pruning";
}

// The hosts of the stored items are worked out once per session; every way of locking wipes them, and
// the next vault works them out anew.
TEST_F(IconCommand, EveryLockWipesTheRememberedHosts) {
    const std::vector<std::pair<std::string, std::function<void()>>> locks = {
        {"the page's lock", [this] { ASSERT_TRUE(call("lock_sessions", Json::object()).has_value()); }},
        {"the page lost", [this] { window_event_hook(device.app, WindowEvent::PageLost); }},
        {"the window closed", [this] { window_event_hook(device.app, WindowEvent::Destroyed); }},
    };
    for (const auto& [name, lock] : locks) {
        EXPECT_EQ(icon("other.vesmar-icons.nl").error(), "Het diensticoon is niet beschikbaar.") << name;
        {
            auto remembered = device.app.icon_access.admitted.lock();
            ASSERT_TRUE(remembered->has_value()) << name;
            EXPECT_TRUE((*remembered)->hosts.contains(vesmar_core::SecureString("touch.vesmar-icons.nl")))
                << name;
        }
        lock();
        EXPECT_FALSE(device.app.icon_access.admitted.lock()->has_value()) << name;
        session_id = open_vault(1);
        EXPECT_TRUE(is_image(icon("touch.vesmar-icons.nl"))) << name;
    }
}

// The hosts are remembered while vault.json stays the file they were worked out from; however the
// record is changed after that, the next request goes by the items stored now. Each change keeps the
// file's size, and the first two give the new file the old one's modification time.
TEST_F(IconCommand, TheRememberedHostsFollowTheStoredRecord) {
    const auto path = *private_record_path(device.app.record_home());
    const auto set_modified = [&path](const timespec& when) {
        const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const auto modified = [&path] {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return info.st_mtim;
    };
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"replaced",
         [&] {
             const auto before = modified();
             ASSERT_TRUE(
                 vesmar_test::store_record(device.app.record_home(), sealed_record(items_json("tacks")))
                     .has_value());
             set_modified(before);
         }},
        {"replaced twice",
         [&] {
             const auto before = modified();
             ASSERT_TRUE(
                 vesmar_test::store_record(device.app.record_home(), sealed_record(items_json("tucks")))
                     .has_value());
             ASSERT_TRUE(
                 vesmar_test::store_record(device.app.record_home(), sealed_record(items_json("tacks")))
                     .has_value());
             set_modified(before);
         }},
        {"rewritten in place",
         [&] {
             auto before = modified();
             const auto text = *sealed_record(items_json("tacks")).compact();
             ASSERT_EQ(text.size(), std::filesystem::file_size(path));
             std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out)
                 .write(text.data(), static_cast<std::streamsize>(text.size()));
             // Within one tick of the file system's clock a write may leave the time as it was; any
             // later write moves it.
             before.tv_sec += 1;
             set_modified(before);
         }},
        {"removed", [&] { std::filesystem::remove(path); }},
    };
    const vesmar_core::Result<Json> refused = vesmar_core::fail("Het diensticoon is niet beschikbaar.");
    const vesmar_core::Result<Json> no_icon = Json::object({{"image", nullptr}});
    for (const auto& [name, change] : changes) {
        clear_sessions(device.app.sessions);
        session_id = open_vault(1);
        EXPECT_EQ(icon("tacks.vesmar-icons.nl"), refused) << name;
        ASSERT_TRUE(device.app.icon_access.admitted.lock()->has_value()) << name;
        change();
        EXPECT_EQ(icon("touch.vesmar-icons.nl"), refused) << name;
        EXPECT_EQ(icon("tacks.vesmar-icons.nl"), name == "removed" ? refused : no_icon) << name;
    }
}

// What changes while the icon is fetched (no lock is held meanwhile) is seen before anything is written.
// The fetch reaches the server each time: the change is made as the first connection opens.
TEST_F(IconCommand, ALockOrASwitchDuringTheFetchWritesNothing) {
    struct Case {
        std::string what;
        std::function<void()> change;
        vesmar_core::Result<Json> reply;
    };
    const std::vector<Case> cases = {
        {"the vault is locked", [this] { ASSERT_TRUE(call("lock_sessions", Json::object()).has_value()); },
         vesmar_core::fail("Je kluis is vergrendeld. Open hem opnieuw.")},
        // A lock moves the epoch before it ends the sessions: a command that looks between the two finds
        // its session still there.
        {"the lock epoch moves", [this] { device.app.sessions.lock_epoch.fetch_add(1); },
         vesmar_core::fail("Je kluis is vergrendeld.")},
        {"fetching is switched off",
         [this] {
             ASSERT_TRUE(call("set_service_icons", Json::object({{"enabled", false}})).has_value());
         },
         Json::object({{"image", nullptr}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(call("set_service_icons", Json::object({{"enabled", true}})).has_value());
        clear_sessions(device.app.sessions);
        session_id = open_vault(1);
        bool changed = false;
        device.app.icon_access.rules.connecting = [&](const IpAddress&) {
            if (!std::exchange(changed, true)) {
                c.change();
            }
        };
        const std::size_t before = requests_to("touch.vesmar-icons.nl");
        EXPECT_EQ(icon("touch.vesmar-icons.nl"), c.reply);
        EXPECT_TRUE(changed);
        EXPECT_EQ(requests_to("touch.vesmar-icons.nl"), before + 1);
        EXPECT_EQ(cache_files(), 0U);
        device.app.icon_access.rules.connecting = nullptr;
    }
}

// An expired image whose refresh fails is kept: answered, and written back with the time of the refresh,
// so that it is fresh for another 30 days.
TEST_F(IconCommand, AFailedRefreshKeepsTheOldImageWithANewTimeStamp) {
    const auto first = icon("touch.vesmar-icons.nl");
    ASSERT_TRUE(is_image(first));
    const auto saved = entry_of("touch.vesmar-icons.nl");
    ASSERT_TRUE(saved.has_value());
    device.clock.advance(std::chrono::seconds(2'592'000), ManualClock::Which::Wall);
    int resolved = 0;
    device.app.icon_access.rules.resolve =
        [&](const std::string&, std::chrono::milliseconds) -> vesmar_core::Result<std::vector<IpAddress>> {
        ++resolved;
        return vesmar_core::fail("no network");
    };
    EXPECT_EQ(icon("touch.vesmar-icons.nl"), first);
    EXPECT_GT(resolved, 0) << "the expired entry was fetched again";
    const auto renewed = entry_of("touch.vesmar-icons.nl");
    ASSERT_TRUE(renewed.has_value());
    EXPECT_EQ(renewed->saved_at, saved->saved_at + 2'592'000);
    EXPECT_EQ(renewed->image, saved->image);
    resolved = 0;
    EXPECT_EQ(icon("touch.vesmar-icons.nl"), first);
    EXPECT_EQ(resolved, 0);
}

// Holds the first resolution of each host until the test lets it go, and counts the hosts held at once.
// Opened for good when dropped, so that no worker is left waiting.
class HostGate {
public:
    ~HostGate() { open(); }

    void pass(const std::string& host) {
        std::unique_lock lock(mutex_);
        if (open_ || released_.contains(host)) {
            return;
        }
        held_.insert(host);
        seen_.insert(host);
        most_ = std::max(most_, held_.size());
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_ || released_.contains(host); });
        held_.erase(host);
        changed_.notify_all();
    }
    // Waits (at most two minutes, so that a stuck test fails here) until `done` holds for the hosts held.
    bool wait(const std::function<bool(const std::set<std::string>& held)>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(2), [&] { return done(held_); });
    }
    // The hosts that have reached the gate so far.
    std::set<std::string> seen() {
        const std::lock_guard lock(mutex_);
        return seen_;
    }
    void release(const std::string& host) {
        const std::lock_guard lock(mutex_);
        released_.insert(host);
        changed_.notify_all();
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::size_t most() {
        const std::lock_guard lock(mutex_);
        return most_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> held_;
    std::set<std::string> seen_;
    std::set<std::string> released_;
    std::size_t most_ = 0;
    bool open_ = false;
};

TEST_F(IconCommand, AtMostThreeRequestsRunAtOnce) {
    const std::vector<std::string> hosts = {"one.vesmar-icons.nl", "two.vesmar-icons.nl",
                                            "three.vesmar-icons.nl", "four.vesmar-icons.nl"};
    Json items = Json::array();
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        items.push_back(item("8d4c1a52-1f6e-4b0e-9a57-2f1d0c3b4a6" + std::to_string(i), hosts[i]));
    }
    clear_sessions(device.app.sessions);
    session_id = open_vault(1, items);
    // Shared with the rules, which the workers may still read after the test body ends.
    auto gate = std::make_shared<HostGate>();
    auto resolve = device.app.icon_access.rules.resolve;
    device.app.icon_access.rules.resolve = [gate, resolve](const std::string& host,
                                                           std::chrono::milliseconds limit) {
        gate->pass(host);
        return resolve(host, limit);
    };
    const struct Opened {
        std::shared_ptr<HostGate> gate;
        ~Opened() { gate->open(); }
    } opened{gate};

    std::vector<std::future<Reply>> replies;
    for (const auto& host : hosts) {
        replies.push_back(start_icon(host));
    }
    ASSERT_TRUE(gate->wait([](const auto& held) { return held.size() >= 3; }));
    // Every permit is taken by the three fetches; the fourth request waits for one.
    const bool spare = device.app.icon_access.requests.try_acquire();
    if (spare) {
        device.app.icon_access.requests.release();
    }
    EXPECT_FALSE(spare);
    const auto seen = gate->seen();
    ASSERT_EQ(seen.size(), 3U);
    const std::string waiting =
        *std::find_if(hosts.begin(), hosts.end(), [&](const auto& host) { return !seen.contains(host); });
    gate->release(*seen.begin());
    ASSERT_TRUE(gate->wait([&](const auto& held) { return held.contains(waiting); }));
    EXPECT_EQ(gate->most(), 3U);
    gate->open();
    for (auto& reply : replies) {
        EXPECT_EQ(parsed(reply.get()).value(), Json::object({{"image", nullptr}}));
    }
    EXPECT_TRUE(device.app.icon_access.requests.try_acquire());
    device.app.icon_access.requests.release();
}

// A link in the place of the cache folder is refused: the icon is still answered, nothing is written
// through the link, and every command goes on working.
TEST_F(IconCommand, ACacheFolderThatIsALinkIsNeverWrittenThrough) {
    vesmar_test::TempFolder outside;
    std::filesystem::create_directory_symlink(outside.path(), *cache_dir(device.app.record_home()));
    const std::size_t before = requests_to("touch.vesmar-icons.nl");
    EXPECT_TRUE(is_image(icon("touch.vesmar-icons.nl")));
    EXPECT_TRUE(is_image(icon("touch.vesmar-icons.nl")));
    EXPECT_EQ(requests_to("touch.vesmar-icons.nl"), before + 2) << "nothing was cached";
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
    EXPECT_EQ(call("service_icon_status", Json::object()).value(), Json::object({{"enabled", true}}));
    EXPECT_TRUE(call("lock_sessions", Json::object()).has_value());
}

} // namespace
} // namespace vesmar_app::service_icons
