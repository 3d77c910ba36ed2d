// Folder synchronisation under real concurrency. Devices share one folder; on each, a page thread saves
// the way the page does (encrypt_entries, read_record, write_record) while a sync thread runs drive_sync
// at moments of its own, settles conflicts, moves the device's clock, lists the devices and now and then
// stays offline for many rounds. The devices' clocks disagree (one is hours ahead, one a month), and now
// and then a device's clock jumps past the years a folder can record and back: that device must refuse
// to sync meanwhile, and nothing it does may make the others refuse the folder or drop one another. Everything goes through the real dispatcher, so a sync overlaps the
// page's save steps exactly where it can in the program; a sync may take a version in and compact the
// history while a save is in flight. A settlement may be cut off at any file step: the call fails, finds
// the disk full, writes half its bytes, has the vault locked just before it, or is followed by nothing
// at all. Reserve copies are handled only as a user can: saved to files through export_file, when the
// program says there are too many and at barriers. What a save had acknowledged must never be lost:
// after the devices converge it is in the vault they share or in a copy saved to a file. Alone on a
// folder, a device must never see a conflict at all: with nobody else writing, one can only come from
// the program undoing its own state.
//
// Seeded from VESMAR_DRIVE_RACE_SEED (else at random), VESMAR_DRIVE_RACE_ROUNDS rounds per thread; every
// failure names the seed that repeats it.

#include "app/src/dispatcher/commands.h"
#include "app/src/drive/folder_record.h"
#include "app/src/drive/heads.h"
#include "app/src/drive/presence.h"
#include "app/src/drive/sync_folder.h"
#include "app/src/messages/drive.h"
#include "app/src/messages/messages.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/hold.h"
#include "app/src/record/record.h"
#include "tests/app/device.h"
#include "tests/app/drive_support.h"
#include "tests/support/platform/faulty_files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace drive = vesmar_app::drive;
namespace fs = std::filesystem;
using vesmar_core::Json;
using vesmar_core::Result;

// Far beyond the slowest command of a sanitizer build on a loaded machine: a command that has not
// answered by then never will, and the run stops at that step.
constexpr auto kAnswerWithin = std::chrono::minutes(3);
constexpr std::string_view kPassphrase = "een lang hoofdwachtwoord voor de wedloop";
// Between two barriers a device may settle often enough to reach the ten copies a record may hold
// unsaved; it then saves them to files, as the refusal tells the user to.
constexpr int kRoundsPerBarrier = 15;
// A settlement's file calls, scan included, number a few hundred in these folders: a cut lands
// anywhere among them, or after the last (no cut at all).
constexpr std::size_t kCutWithin = 300;
// Just past the presence memo's 120 s, so that the next sync rewrites the presence file. The session
// closes after 300 s unused; the sync thread uses it in the same round, so it is never idle that long.
constexpr auto kClockStep = std::chrono::seconds(121);
// How far each device's wall clock is ahead of the first's: hours enough to pass the age at which a
// temporary file is left behind, a month enough to pass the age at which a device's report is.
constexpr std::array<std::chrono::hours, 3> kSkews{std::chrono::hours(0), std::chrono::hours(2),
                                                   std::chrono::hours(24 * 31)};
// Far enough to carry any device's clock past the last moment a folder can record.
constexpr auto kFarFuture = std::chrono::years(90);
// Each pass lets every device take in what the others wrote in the pass before.
constexpr int kConvergePasses = 12;

std::uint32_t seed_to_use() {
    const char* text = std::getenv("VESMAR_DRIVE_RACE_SEED");
    return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10))
                           : std::random_device{}();
}

int rounds_to_run(int fallback) {
    const char* text = std::getenv("VESMAR_DRIVE_RACE_ROUNDS");
    return text != nullptr ? std::max(1, std::atoi(text)) : fallback;
}

std::string text_of(const Json& value) {
    const auto& text = value.get_ref<const Json::string_t&>();
    return {text.data(), text.size()};
}

// A command that did not answer in time. Its device may still be busy with it, so the run leaves that
// device standing rather than waiting for its threads at the end.
struct NoAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One command through the dispatcher, as the page sends it; an asynchronous one answers on a pool thread.
Result<Json> call(vesmar_app::App& app, std::string_view name, Json args) {
    auto reply = std::make_shared<std::promise<vesmar_app::Reply>>();
    auto answered = reply->get_future();
    vesmar_app::Responder respond = [reply](vesmar_app::Reply value) { reply->set_value(std::move(value)); };
    if (!vesmar_app::dispatch_command(app, name, args, respond)) {
        throw std::logic_error(fmt::format("no command `{}`", name));
    }
    if (answered.wait_for(kAnswerWithin) != std::future_status::ready) {
        throw NoAnswer(fmt::format("`{}` gave no answer within three minutes", name));
    }
    auto value = answered.get();
    if (!value) {
        return std::unexpected(value.error());
    }
    auto parsed = vesmar_core::parse_json(std::string_view(value->data(), value->size()),
                                          vesmar_core::DuplicateKeys::Refuse);
    if (!parsed) {
        throw std::runtime_error(fmt::format("`{}` answered no JSON: {}", name, parsed.error().text));
    }
    return std::move(*parsed);
}

// The value of a step that has to work for the run to mean anything.
Json must(Result<Json> answer, std::string_view step) {
    if (!answer) {
        throw std::runtime_error(fmt::format("{}: {}", step, answer.error()));
    }
    return std::move(*answer);
}

Json new_item(const std::string& id, const std::string& title) {
    auto item = vesmar_core::parse_json(
        R"({"createdAt":"2026-01-01T00:00:00Z","favorite":false,"notes":"","password":"",)"
        R"("updatedAt":"2026-01-01T00:00:00Z","url":"","username":""})",
        vesmar_core::DuplicateKeys::Refuse);
    (*item)["id"] = id;
    (*item)["title"] = title;
    return std::move(*item);
}

// Lets a few scheduler turns pass, so that the threads meet at different points each time.
void spin(std::mt19937& random) {
    const int turns = std::uniform_int_distribution<int>(0, 48)(random);
    for (int i = 0; i < turns; ++i) {
        std::this_thread::yield();
    }
}

struct Figures {
    std::atomic<int> saves{0};
    // Saves that a sync of their own device answered between their read_record and their write_record.
    std::atomic<int> straddled{0};
    std::atomic<int> refused{0};
    std::atomic<int> syncs{0};
    std::atomic<int> conflicts{0};
    std::atomic<int> settlements{0};
    std::atomic<int> settlements_overtaken{0};
    std::atomic<int> pulls{0};
    std::atomic<int> device_lists{0};
    std::atomic<int> clock_steps{0};
    std::atomic<int> presence_writes{0};
    std::atomic<int> copies_harvested{0};
    std::atomic<int> limits_met{0};
    std::atomic<int> cuts{0};
    std::atomic<int> cuts_struck{0};
    std::atomic<int> relocks{0};
    std::atomic<int> offline_spells{0};
    std::atomic<int> pulls_while_saving{0};
    std::atomic<int> scans_overtaken{0};
    std::atomic<int> far_future_spells{0};
    std::atomic<int> far_future_refusals{0};
};

// A device and the page on it.
struct Peer {
    std::string name;
    int index = 0;
    // Every file call of the device passes through here, so that a settlement can be cut off.
    std::unique_ptr<vesmar_app::platform::FaultyFiles> files;
    std::unique_ptr<vesmar_test::Device> device;
    // Locks the vault for a cut, on a thread of its own: the call the lock lands before may be made by
    // a thread that holds the session table (the page's save writes the record under it). Joined
    // before the device goes.
    std::mutex locker_mutex;
    std::jthread locker;
    bool lock_begun = false; // under `locker_mutex`
    // Set while a cut is armed: a page call of the device that fails meanwhile may have met it.
    std::atomic<bool> cutting{false};
    // Moved on as each cut begins and ends.
    std::atomic<int> cut_epoch{0};
    // Sync rounds still to stay away from the folder.
    int offline = 0;
    // Sync rounds still to run with the wall clock past what a folder can record.
    int far_future = 0;
    // Reserve copies already saved to a file, by their position in the record.
    int files_saved = 0;
    // Synchronous commands of one device run one at a time, as on its main thread.
    std::mutex main;
    // Set while the page saves: its syncs may not replace the open vault meanwhile.
    std::atomic<bool> saving{false};
    // Runs of drive_sync answered so far.
    std::atomic<int> syncs_answered{0};
    // The page's state, under `main`: its session, the envelope it last saved or took in, and its items.
    // The sync thread reads the session under `main` too.
    std::string session;
    Json envelope;
    Json entries = Json::array();
    // The page thread's own.
    int items_made = 0;
    std::mt19937 page_random;
    // The sync thread's own.
    std::mt19937 sync_random;
    std::string presence_bytes;

    vesmar_app::App& app() { return device->app; }

    Result<Json> on_main(std::string_view command, Json args) {
        const std::lock_guard lock(main);
        return call(app(), command, std::move(args));
    }

    std::string session_now() {
        const std::lock_guard lock(main);
        return session;
    }
};

struct Saving {
    explicit Saving(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~Saving() { flag_ = false; }
    Saving(const Saving&) = delete;
    Saving& operator=(const Saving&) = delete;

private:
    std::atomic<bool>& flag_;
};

struct Mode {
    int devices;
    // Saves one page round makes straight after each other.
    int saves_per_round;
    bool conflicts_expected;
};

class Race {
public:
    Race(std::uint32_t seed, Mode mode) : seed_(seed), mode_(mode), shared_(temp_.path() / "shared") {
        fs::create_directories(shared_);
        for (int i = 0; i < mode.devices; ++i) {
            auto peer = std::make_unique<Peer>();
            peer->name = std::string(1, static_cast<char>('A' + i));
            peer->index = i;
            const fs::path data = temp_.path() / peer->name;
            fs::create_directories(data);
            fs::create_directories(temp_.path() / (peer->name + "-files"));
            peer->files = std::make_unique<vesmar_app::platform::FaultyFiles>(vesmar_test::system_files());
            peer->device = std::make_unique<vesmar_test::Device>(data, *peer->files);
            peer->device->clock.advance(kSkews[(seed + static_cast<std::uint32_t>(i)) % kSkews.size()],
                                        vesmar_app::ManualClock::Which::Wall);
            std::seed_seq page_seed{seed, static_cast<std::uint32_t>(2 * i)};
            std::seed_seq sync_seed{seed, static_cast<std::uint32_t>(2 * i + 1)};
            peer->page_random.seed(page_seed);
            peer->sync_random.seed(sync_seed);
            peers_.push_back(std::move(peer));
        }
    }

    ~Race() {
        if (stuck_) {
            // A device with a command still running cannot be taken down without waiting for it.
            for (auto& peer : peers_) {
                (void)peer->device.release();
            }
        }
    }

    Race(const Race&) = delete;
    Race& operator=(const Race&) = delete;

    // Runs the whole race and answers every failure, each naming the seed.
    std::vector<std::string> run(int rounds) {
        guarded("setting up", [&] { set_up(); });
        for (int done = 0; done < rounds && !stop_; done += kRoundsPerBarrier) {
            run_phase(std::min(kRoundsPerBarrier, rounds - done));
            if (!stop_) {
                guarded("at a barrier", [&] { barrier(); });
            }
        }
        if (!stop_) {
            guarded("converging", [&] { converge_and_check(); });
        }
        const std::lock_guard lock(mutex_);
        return failures_;
    }

    std::string figures(int rounds) const {
        return fmt::format(
            "seed {}: {} rounds, {} devices; {} saves acknowledged ({} with a sync of their device "
            "answering between their read and write), {} refused as changed meanwhile; {} syncs "
            "({} took a version in), {} conflicts, {} settlements ({} overtaken by another "
            "device), {} reserve copies saved to files ({} times at the limit); {} settlements cut ({} "
            "struck, {} relocks); {} syncs free to pull while a save was in flight; {} scans overtaken by "
            "the others' writes; {} offline spells; {} spells past the folder's years ({} syncs refused); "
            "{} checkpoint nodes seen at barriers; {} presence writes over {} clock steps; {} device lists",
            seed_, rounds, peers_.size(), figures_.saves.load(), figures_.straddled.load(),
            figures_.refused.load(), figures_.syncs.load(), figures_.pulls.load(), figures_.conflicts.load(),
            figures_.settlements.load(), figures_.settlements_overtaken.load(),
            figures_.copies_harvested.load(), figures_.limits_met.load(), figures_.cuts.load(),
            figures_.cuts_struck.load(), figures_.relocks.load(), figures_.pulls_while_saving.load(),
            figures_.scans_overtaken.load(), figures_.offline_spells.load(),
            figures_.far_future_spells.load(), figures_.far_future_refusals.load(), checkpoints_.size(),
            figures_.presence_writes.load(), figures_.clock_steps.load(), figures_.device_lists.load());
    }

private:
    void fail(std::string what) {
        const std::lock_guard lock(mutex_);
        failures_.push_back(fmt::format("seed {}: {}", seed_, what));
        stop_ = true;
    }

    template <class Work> void guarded(std::string_view where, Work work) {
        try {
            work();
        } catch (const NoAnswer& error) {
            stuck_ = true;
            fail(fmt::format("{}: {}", where, error.what()));
        } catch (const std::exception& error) {
            fail(fmt::format("{}: {}", where, error.what()));
        }
    }

    Peer& first() { return *peers_.front(); }

    // Device A makes the vault and stores it, every device connects the folder, A syncs first and the
    // others open the vault from the folder as a new device does.
    void set_up() {
        Peer& a = first();
        const Json created =
            must(call(a.app(), "create_vault", Json::object({{"passphrase", kPassphrase}})), "create_vault");
        a.session = text_of(created.at("key"));
        a.envelope = created.at("envelope");
        a.entries = created.at("entries");
        must(a.on_main("write_record", Json::object({{"record", Json::object({{"envelope", a.envelope}})}})),
             "A stores the new vault");
        for (auto& peer : peers_) {
            peer->device->dialogs.queue_answer(shared_);
            const Json connected = must(call(peer->app(), "choose_drive_folder", Json::object()),
                                        peer->name + " connects the folder");
            if (connected.value("configured", false) != true) {
                throw std::runtime_error(peer->name + " did not connect the folder");
            }
        }
        const Json synced = must(sync_call(a, true, nullptr), "A's first sync");
        if (text_of(synced.at("kind")) != "synced") {
            throw std::runtime_error("A's first sync answered " + text_of(synced.at("kind")));
        }
        for (std::size_t i = 1; i < peers_.size(); ++i) {
            Peer& peer = *peers_[i];
            const Json preview = must(call(peer.app(), "drive_preview", Json::object()), "drive_preview");
            const Json& version = preview.at("versions").at(0);
            const Json unlocked =
                must(call(peer.app(), "unlock_vault",
                          Json::object({{"raw", version.at("envelope")}, {"passphrase", kPassphrase}})),
                     peer.name + " unlocks a version of the folder");
            peer.session = text_of(unlocked.at("key"));
            const Json imported =
                must(call(peer.app(), "drive_sync",
                          Json::object({{"sessionId", peer.session},
                                        {"canPull", true},
                                        {"choice", "import:" + text_of(version.at("id"))}})),
                     peer.name + " takes the version in");
            take_in(peer, imported.contains("envelope") ? imported.at("envelope") : version.at("envelope"));
        }
    }

    void run_phase(int rounds) {
        std::vector<std::jthread> threads;
        for (auto& owned : peers_) {
            Peer& peer = *owned;
            threads.emplace_back([this, &peer, rounds] {
                guarded(peer.name + "'s page", [&] {
                    for (int round = 0; round < rounds && !stop_; ++round) {
                        // Now and then the user only reads, and the device's syncs have the vault to
                        // themselves.
                        const bool reads = std::uniform_int_distribution<int>(0, 3)(peer.page_random) == 0;
                        for (int save_at = 0; !reads && save_at < mode_.saves_per_round && !stop_;
                             ++save_at) {
                            save(peer);
                        }
                        spin(peer.page_random);
                    }
                });
            });
            threads.emplace_back([this, &peer, rounds] {
                guarded(peer.name + "'s sync", [&] {
                    for (int round = 0; round < rounds && !stop_; ++round) {
                        sync_round(peer);
                        spin(peer.sync_random);
                    }
                });
            });
        }
    }

    // One save of the page: a new item added to the page's items, sealed, and written over the record
    // the page has just read, on the condition that the record still holds the envelope it started from.
    void save(Peer& peer) {
        const Saving saving(peer.saving);
        const int cuts_before = peer.cut_epoch;
        // A step that fails while a cut is armed on the device may have met it: the page says the save
        // failed, and goes on from the vault as it is stored, unlocking it again if it was locked.
        const auto cut_met = [&] { return peer.cutting || peer.cut_epoch != cuts_before; };
        const int number = ++peer.items_made;
        const std::string id = fmt::format("00000000-0000-4000-8000-{:04x}{:08x}", peer.index + 10, number);
        const std::string title = fmt::format("{} {}", peer.name, number);
        Json base;
        Json list;
        Result<Json> sealed;
        {
            const std::lock_guard lock(peer.main);
            base = peer.envelope;
            list = peer.entries;
            list.push_back(new_item(id, title));
            sealed = call(peer.app(), "encrypt_entries",
                          Json::object({{"sessionId", peer.session},
                                        {"kdf", base.at("kdf")},
                                        {"entries", list},
                                        {"base", base}}));
        }
        if (!sealed) {
            if (cut_met() || sealed.error() == vesmar_app::messages::kVaultLocked) {
                ++figures_.refused;
                return recover(peer);
            }
            return fail(fmt::format("{} saving {}: encrypt_entries: {}", peer.name, title, sealed.error()));
        }
        spin(peer.page_random);
        const int syncs_before = peer.syncs_answered;
        auto record = peer.on_main("read_record", Json::object());
        if (!record) {
            if (cut_met()) {
                ++figures_.refused;
                return recover(peer);
            }
            return fail(fmt::format("{} saving {}: read_record: {}", peer.name, title, record.error()));
        }
        spin(peer.page_random);
        (*record)["envelope"] = *sealed;
        {
            const std::lock_guard lock(peer.main);
            auto written = call(peer.app(), "write_record",
                                Json::object({{"record", *record}, {"expectedData", base.at("data")}}));
            if (written) {
                figures_.straddled += peer.syncs_answered != syncs_before ? 1 : 0;
                peer.envelope = std::move(*sealed);
                peer.entries = std::move(list);
                ++figures_.saves;
                const std::lock_guard acknowledged(mutex_);
                acknowledged_.emplace(id, title);
                return;
            }
            // Not saved, and the page says so; it goes on from the vault as it is stored now.
            ++figures_.refused;
            // A lock that a cut set off may land just after it, as a user's lock may at any moment.
            if (!cut_met() && written.error() != vesmar_app::messages::kReopenBeforeSaving) {
                if (written.error() != vesmar_app::messages::kVaultChangedMeanwhile) {
                    return fail(
                        fmt::format("{} saving {}: write_record: {}", peer.name, title, written.error()));
                }
                return reload(peer);
            }
        }
        recover(peer);
    }

    // The page takes the stored vault as its open one; a locked vault is unlocked again with the master
    // password, as the user would. Under `main`.
    void reload(Peer& peer) {
        const Json stored = must(call(peer.app(), "read_record", Json::object()), "reloading the record");
        auto opened = call(peer.app(), "open_with_key",
                           Json::object({{"sessionId", peer.session}, {"raw", stored.at("envelope")}}));
        if (!opened && opened.error() == vesmar_app::messages::kVaultLocked) {
            ++figures_.relocks;
            const Json unlocked =
                must(call(peer.app(), "unlock_vault",
                          Json::object({{"raw", stored.at("envelope")}, {"passphrase", kPassphrase}})),
                     peer.name + " unlocks its vault again");
            peer.session = text_of(unlocked.at("key"));
            opened = unlocked.at("entries");
        }
        peer.entries = must(std::move(opened), peer.name + " opens the stored vault");
        peer.envelope = stored.at("envelope");
    }

    // After a step that a cut may have failed: once the cut is over, the page reloads.
    void recover(Peer& peer) {
        const auto until = std::chrono::steady_clock::now() + kAnswerWithin;
        while (peer.cutting) {
            if (std::chrono::steady_clock::now() > until) {
                throw NoAnswer(peer.name + "'s cut settlement did not end within three minutes");
            }
            std::this_thread::yield();
        }
        const std::lock_guard lock(peer.main);
        reload(peer);
    }

    // `choice` is null for a plain sync, or "local" or a version's id to settle a conflict.
    Result<Json> sync_call(Peer& peer, bool can_pull, const Json& choice) {
        ++figures_.syncs;
        auto reply = call(
            peer.app(), "drive_sync",
            Json::object({{"sessionId", peer.session_now()}, {"canPull", can_pull}, {"choice", choice}}));
        ++peer.syncs_answered;
        return reply;
    }

    // The page's pull rule: mostly free to take in a version, not while it saves. Now and then the
    // rule is broken on purpose: the program itself must keep a save that a pull (and the compaction
    // after it) overtakes from being acknowledged over the version taken in.
    bool can_pull(Peer& peer) {
        std::uniform_int_distribution<int> ten(0, 9);
        if (peer.saving) {
            const bool anyway = ten(peer.sync_random) < 3;
            figures_.pulls_while_saving += anyway ? 1 : 0;
            return anyway;
        }
        return ten(peer.sync_random) > 1;
    }

    // The page takes a version the sync brought in as its open vault.
    void take_in(Peer& peer, const Json& envelope) {
        const std::lock_guard lock(peer.main);
        auto opened =
            call(peer.app(), "open_with_key", Json::object({{"sessionId", peer.session}, {"raw", envelope}}));
        if (!opened && opened.error() == vesmar_app::messages::kVaultLocked) {
            // A cut locked the vault after the run had taken the version in.
            return reload(peer);
        }
        if (!opened) {
            return fail(fmt::format("{} opening the version a sync took in: {}", peer.name, opened.error()));
        }
        peer.envelope = envelope;
        peer.entries = std::move(*opened);
    }

    // After a synced run (or a device list) the device has reported its presence: counted when its file
    // changed.
    void note_presence(Peer& peer) {
        const fs::path data = peer.device->data_folder.app_data_folder().value();
        const fs::path identity_file = data / drive::presence::kIdentityFile;
        if (!fs::exists(identity_file)) {
            return;
        }
        auto identity = vesmar_core::parse_json(vesmar_test::read_bytes(identity_file),
                                                vesmar_core::DuplicateKeys::Refuse);
        if (!identity || !identity->is_string()) {
            return fail(peer.name + "'s device identity is unreadable");
        }
        const fs::path own = shared_ / drive::kDataFolder / drive::presence::file_name(text_of(*identity));
        if (!fs::exists(own)) {
            return;
        }
        std::string bytes = vesmar_test::read_bytes(own);
        if (bytes != peer.presence_bytes) {
            ++figures_.presence_writes;
            peer.presence_bytes = std::move(bytes);
        }
    }

    void after_sync(Peer& peer, const Json& reply) {
        if (reply.contains("envelope")) {
            ++figures_.pulls;
            take_in(peer, reply.at("envelope"));
        }
        if (text_of(reply.at("kind")) == "synced") {
            note_presence(peer);
        }
    }

    void sync_round(Peer& peer) {
        std::uniform_int_distribution<int> percent(0, 99);
        if (peer.offline > 0) {
            --peer.offline;
            return;
        }
        if (percent(peer.sync_random) < 3) {
            // The device is away for a while; its page goes on saving.
            peer.offline = std::uniform_int_distribution<int>(5, 20)(peer.sync_random);
            ++figures_.offline_spells;
            return;
        }
        if (peer.far_future > 0) {
            return far_future_round(peer);
        }
        if (percent(peer.sync_random) < 2) {
            // The device's clock is set to a date past what the folder records, for a few rounds.
            peer.far_future = std::uniform_int_distribution<int>(2, 6)(peer.sync_random);
            peer.device->clock.advance(kFarFuture, vesmar_app::ManualClock::Which::Wall);
            ++figures_.far_future_spells;
            return far_future_round(peer);
        }
        if (percent(peer.sync_random) < 15) {
            peer.device->clock.advance(kClockStep);
            ++figures_.clock_steps;
        }
        if (percent(peer.sync_random) < 12) {
            return list_devices(peer);
        }
        auto reply = sync_call(peer, can_pull(peer), nullptr);
        if (!reply && reply.error() == drive::texts::kFolderIncomplete) {
            // The other devices wrote while every attempt of the scan read: the run takes nothing in
            // part, and the next one tries again.
            ++figures_.scans_overtaken;
            return;
        }
        if (!reply) {
            return fail(fmt::format("{} sync: {}", peer.name, reply.error()));
        }
        if (text_of(reply->at("kind")) != "conflict") {
            return after_sync(peer, *reply);
        }
        ++figures_.conflicts;
        const Json& versions = reply->at("versions");
        if (!mode_.conflicts_expected) {
            return fail(fmt::format("{} sync answered a conflict between {}", peer.name, versions.dump()));
        }
        // The user keeps the local vault or one of the versions, at random.
        const auto pick = std::uniform_int_distribution<std::size_t>(0, versions.size())(peer.sync_random);
        const std::string choice = pick == versions.size() ? "local" : text_of(versions.at(pick).at("id"));
        spin(peer.sync_random);
        ++figures_.settlements;
        const bool cut = percent(peer.sync_random) < 35;
        auto settled = cut ? cut_settlement(peer, choice) : sync_call(peer, can_pull(peer), Json(choice));
        if (!settled && settled.error() == drive::texts::kTooManyConflictCopies) {
            // As the refusal says: the copies are saved to files, and the same choice goes through.
            ++figures_.limits_met;
            save_copies(peer);
            settled = sync_call(peer, can_pull(peer), Json(choice));
        }
        if (settled) {
            return after_sync(peer, *settled);
        }
        // The version chosen stopped being a head, or the folder changed under every attempt to read
        // it; the next run reports the folder as it is now.
        if (settled.error() == drive::texts::kVersionChanged ||
            settled.error() == drive::texts::kFolderIncomplete) {
            ++figures_.settlements_overtaken;
            return;
        }
        if (cut) {
            // Whatever the cut made of the run, the next one meets what it left; a lock is undone first.
            return recover(peer);
        }
        return fail(fmt::format("{} settling on {}: {}", peer.name, choice, settled.error()));
    }

    // A device whose clock reads past the folder's years writes nothing there: the run says the date
    // cannot be recorded. The clock is set right again after the spell's last round.
    void far_future_round(Peer& peer) {
        auto reply = sync_call(peer, can_pull(peer), nullptr);
        ++figures_.far_future_refusals;
        if (reply || reply.error() != vesmar_app::messages::kDateUnavailable) {
            return fail(fmt::format("{} synced with its clock past the folder's years: {}", peer.name,
                                    reply ? std::string(reply->dump()) : reply.error()));
        }
        end_far_future(peer, 1);
    }

    // Takes `rounds` off the device's spell past the folder's years, setting its clock right at the end.
    static void end_far_future(Peer& peer, int rounds) {
        if (peer.far_future == 0) {
            return;
        }
        peer.far_future = std::max(0, peer.far_future - rounds);
        if (peer.far_future == 0) {
            peer.device->clock.advance(-std::chrono::duration_cast<std::chrono::nanoseconds>(kFarFuture),
                                       vesmar_app::ManualClock::Which::Wall);
        }
    }

    // A settlement cut off at one of its file calls, or at one the page makes meanwhile: the call fails,
    // finds the disk full, writes half its bytes, has the vault locked before it, or is followed by
    // nothing but failures until the run is over, as after a kill.
    Result<Json> cut_settlement(Peer& peer, const std::string& choice) {
        using vesmar_app::platform::CallKind;
        using vesmar_app::platform::Fault;
        Fault fault{.kind = CallKind::Write, .nth = 1, .error = EIO, .cut_short = false};
        if (std::uniform_int_distribution<int>(0, 1)(peer.sync_random) == 0) {
            // Anywhere in the run, the page's calls meanwhile counted too.
            fault.nth = std::uniform_int_distribution<std::size_t>(1, kCutWithin)(peer.sync_random);
            fault.any_kind = true;
        } else {
            // At one of the steps that put a file in place (the reserve copies, the node, the record, a
            // checkpoint), or at its flush: where a settlement is most easily cut in two.
            fault.kind = std::uniform_int_distribution<int>(0, 1)(peer.sync_random) == 0 ? CallKind::Rename
                                                                                         : CallKind::Fsync;
            fault.nth = std::uniform_int_distribution<std::size_t>(1, 4)(peer.sync_random);
        }
        switch (std::uniform_int_distribution<int>(0, 4)(peer.sync_random)) {
        case 0:
            break;
        case 1:
            fault.error = ENOSPC;
            break;
        case 2:
            fault.cut_short = true;
            break;
        case 3:
            fault.before = [&peer] {
                const std::lock_guard lock(peer.locker_mutex);
                peer.locker = std::jthread([&peer] { vesmar_app::clear_sessions(peer.app().sessions); });
                peer.lock_begun = true;
            };
            break;
        default:
            fault.from_then_on = true;
            break;
        }
        const bool locks = static_cast<bool>(fault.before);
        {
            const std::lock_guard lock(peer.locker_mutex);
            peer.lock_begun = false;
        }
        ++figures_.cuts;
        ++peer.cut_epoch;
        peer.cutting = true;
        peer.files->arm(std::move(fault));
        auto settled = sync_call(peer, can_pull(peer), Json(choice));
        const bool struck = peer.files->struck();
        figures_.cuts_struck += struck ? 1 : 0;
        peer.files->arm(std::nullopt);
        if (locks && struck) {
            // The call it struck may belong to the page and go on a moment later: the lock has begun
            // once its thread is there, and is over once that thread is done.
            const auto until = std::chrono::steady_clock::now() + kAnswerWithin;
            for (;;) {
                {
                    const std::lock_guard lock(peer.locker_mutex);
                    if (peer.lock_begun) {
                        peer.locker.join();
                        break;
                    }
                }
                if (std::chrono::steady_clock::now() > until) {
                    throw NoAnswer(peer.name + "'s cut did not lock the vault within three minutes");
                }
                std::this_thread::yield();
            }
        }
        peer.cutting = false;
        ++peer.cut_epoch;
        if (locks && struck) {
            recover(peer);
        }
        return settled;
    }

    void list_devices(Peer& peer) {
        ++figures_.device_lists;
        auto listed = call(peer.app(), "drive_devices", Json::object({{"sessionId", peer.session_now()}}));
        if (!listed) {
            return fail(fmt::format("{} listing devices: {}", peer.name, listed.error()));
        }
        const Json& devices = listed->at("devices");
        if (std::none_of(devices.begin(), devices.end(),
                         [](const Json& device) { return device.value("current", false); })) {
            return fail(
                fmt::format("{}'s device list leaves the device itself out: {}", peer.name, listed->dump()));
        }
        note_presence(peer);
    }

    // Every reserve copy of the device not yet saved is saved to a file of its own through export_file,
    // as a user does from the backups screen; the items each file holds are noted as kept. The program
    // then marks the copy as saved. Run by the device's sync thread, the one thread that makes copies.
    void save_copies(Peer& peer) {
        const Json record =
            must(peer.on_main("read_record", Json::object()), peer.name + " reads its record");
        const Json& archives = record.at("archives");
        for (std::size_t index = 0; index < archives.size(); ++index) {
            if (archives.at(index).value("saved", false)) {
                continue;
            }
            const fs::path file = temp_.path() / (peer.name + "-files") /
                                  fmt::format("copy-{}.vesmar.json", ++peer.files_saved);
            peer.device->dialogs.queue_answer(file);
            const Json answer = must(
                call(peer.app(), "export_file",
                     Json::object(
                         {{"sessionId", peer.session_now()}, {"kind", "backup"}, {"archiveIndex", index}})),
                peer.name + " saves a reserve copy");
            if (answer != Json::object({{"saved", true}})) {
                throw std::runtime_error(
                    fmt::format("{} saving a reserve copy answered {}", peer.name, answer.dump()));
            }
            auto envelope =
                vesmar_core::parse_json(vesmar_test::read_bytes(file), vesmar_core::DuplicateKeys::Refuse);
            if (!envelope) {
                throw std::runtime_error(peer.name + "'s saved copy is no JSON");
            }
            const Json items =
                must(peer.on_main("open_with_key",
                                  Json::object({{"sessionId", peer.session_now()}, {"raw", *envelope}})),
                     peer.name + " opens a saved copy");
            ++figures_.copies_harvested;
            const std::lock_guard lock(mutex_);
            for (const Json& item : items) {
                kept_.insert(text_of(item.at("id")));
            }
        }
        const Json after = must(peer.on_main("read_record", Json::object()), peer.name + " reads its record");
        for (const Json& copy : after.at("archives")) {
            if (!copy.value("saved", false)) {
                throw std::runtime_error(peer.name +
                                         " holds a copy saved to a file that is not marked as saved");
            }
        }
    }

    std::vector<drive::Node> folder_nodes() {
        auto nodes = drive::scan(vesmar_test::system_files(), drive::connect_folder(shared_));
        if (!nodes) {
            throw std::runtime_error("scanning the folder: " + nodes.error());
        }
        for (const auto& node : *nodes) {
            if (!node.body.retired.empty()) {
                checkpoints_.insert(node.body.id.text());
            }
        }
        return std::move(*nodes);
    }

    void barrier() {
        for (auto& peer : peers_) {
            end_far_future(*peer, peer->far_future);
            save_copies(*peer);
        }
        (void)folder_nodes();
    }

    // Whether every device holds the same vault and every head of the folder holds it too. Two devices
    // that settle on one version at once, or compact from one scan, each write a node of it: the folder
    // then keeps two heads of one content, which every device rightly answers as synced until the next
    // save joins them, so the count of heads is not asked.
    bool settled() {
        std::optional<std::string> data;
        for (auto& peer : peers_) {
            auto stored = vesmar_app::load_private_record(peer->app().record_home());
            if (!stored || !stored->record.envelope || (data && *data != stored->record.envelope->data)) {
                return false;
            }
            data = stored->record.envelope->data;
        }
        const auto nodes = folder_nodes();
        auto found = drive::heads(nodes);
        return found && !found->empty() &&
               std::all_of(found->begin(), found->end(),
                           [&](const drive::Node* head) { return head->body.envelope.data == *data; });
    }

    // What each device holds and what the folder's heads hold, each envelope named by a short digest of
    // its data, for a run that did not converge.
    std::string describe_state() {
        const auto digest = [](std::string_view data) {
            const std::size_t hash = std::hash<std::string_view>{}(data);
            return fmt::format("{:06x}", hash % 0x1000000);
        };
        std::vector<std::string> parts;
        for (auto& peer : peers_) {
            auto stored = vesmar_app::load_private_record(peer->app().record_home());
            if (!stored || !stored->record.envelope) {
                parts.push_back(peer->name + " holds no vault");
                continue;
            }
            const Json& meta = stored->record.meta;
            const Json base = meta.is_object() && meta.contains("drive") ? meta.at("drive") : Json(nullptr);
            parts.push_back(fmt::format("{} holds {} (synced state {})", peer->name,
                                        digest(stored->record.envelope->data), base.dump()));
        }
        const auto nodes = folder_nodes();
        auto found = drive::heads(nodes);
        if (!found) {
            parts.push_back("the folder's heads: " + found.error());
        } else {
            for (const drive::Node* head : *found) {
                parts.push_back(fmt::format("head {} holds {} ({} retired)", head->body.id.text(),
                                            digest(head->body.envelope.data), head->body.retired.size()));
            }
        }
        return fmt::format("{}; {} nodes", fmt::join(parts, "; "), nodes.size());
    }

    // Every device syncs in turn, free to take in versions and keeping its own vault in a conflict,
    // until a pass changes nothing and all agree; then every acknowledged item must be somewhere.
    void converge_and_check() {
        bool agreed = false;
        std::vector<std::string> answers;
        for (int pass = 0; pass < kConvergePasses && !agreed && !stop_; ++pass) {
            // Each pass may settle once on every device, so the copies are taken out as at a barrier.
            barrier();
            bool quiet = true;
            for (auto& owned : peers_) {
                Peer& peer = *owned;
                Json reply = must(sync_call(peer, true, nullptr), peer.name + " syncing to converge");
                answers.push_back(fmt::format("{}: {}{}", peer.name, text_of(reply.at("kind")),
                                              reply.contains("envelope") ? " with a version" : ""));
                if (text_of(reply.at("kind")) == "conflict") {
                    ++figures_.conflicts;
                    if (!mode_.conflicts_expected) {
                        return fail(fmt::format("{} converging: a conflict between {}", peer.name,
                                                reply.at("versions").dump()));
                    }
                    ++figures_.settlements;
                    reply = must(sync_call(peer, true, "local"), peer.name + " keeping its vault");
                    answers.back() += fmt::format(", settled: {}{}", text_of(reply.at("kind")),
                                                  reply.contains("envelope") ? " with a version" : "");
                    quiet = false;
                }
                quiet = quiet && text_of(reply.at("kind")) == "synced" && !reply.contains("envelope");
                after_sync(peer, reply);
            }
            agreed = quiet && settled();
        }
        if (!agreed) {
            const std::size_t shown = std::min(answers.size(), 3 * peers_.size());
            return fail(fmt::format(
                "the devices did not agree after {} passes; the last answers {}; {}", kConvergePasses,
                fmt::join(answers.end() - static_cast<std::ptrdiff_t>(shown), answers.end(), ", "),
                describe_state()));
        }
        for (auto& peer : peers_) {
            save_copies(*peer);
        }
        auto stored = vesmar_app::load_private_record(first().app().record_home());
        if (!stored || !stored->record.envelope) {
            return fail("the vault the devices agree on is not there");
        }
        const Json items = must(
            first().on_main("open_with_key", Json::object({{"sessionId", first().session},
                                                           {"raw", stored->record.envelope->to_value()}})),
            "opening the vault the devices agree on");
        std::set<std::string> in_vault;
        for (const Json& item : items) {
            in_vault.insert(text_of(item.at("id")));
        }
        std::vector<std::string> missing;
        for (const auto& [id, title] : acknowledged_) {
            if (!in_vault.contains(id) && (!mode_.conflicts_expected || !kept_.contains(id))) {
                missing.push_back(fmt::format("{} ({})", title, id));
            }
        }
        if (!missing.empty()) {
            fail(fmt::format("{} of {} acknowledged items are missing from the final vault{}: {}",
                             missing.size(), acknowledged_.size(),
                             mode_.conflicts_expected ? " and from every reserve copy" : "",
                             fmt::join(missing, ", ")));
        }
    }

    const std::uint32_t seed_;
    const Mode mode_;
    vesmar_test::TempFolder temp_;
    const fs::path shared_;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> stuck_{false};
    Figures figures_;
    // Under `mutex_` while the threads run.
    std::mutex mutex_;
    std::vector<std::string> failures_;
    std::map<std::string, std::string> acknowledged_;
    // The items of every reserve copy saved to a file, under `mutex_`.
    std::set<std::string> kept_;
    // Touched only while every thread is quiet.
    std::set<std::string> checkpoints_;
};

void run_race(Mode mode, int default_rounds) {
    const std::uint32_t seed = seed_to_use();
    const int rounds = rounds_to_run(default_rounds);
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    Race race(seed, mode);
    const auto failures = race.run(rounds);
    const std::string figures = race.figures(rounds);
    ::testing::Test::RecordProperty("figures", figures);
    std::printf("%s\n", figures.c_str());
    for (const auto& failure : failures) {
        ADD_FAILURE() << failure;
    }
}

TEST(DriveRace, ThreeDevicesSavingAndSyncingAtOnceLoseNoAcknowledgedItem) {
    run_race(Mode{.devices = 3, .saves_per_round = 1, .conflicts_expected = true}, 150);
}

TEST(DriveRace, ALoneDeviceSavingTwiceWhileItSyncsNeverMeetsAConflict) {
    run_race(Mode{.devices = 1, .saves_per_round = 2, .conflicts_expected = false}, 120);
}

} // namespace
