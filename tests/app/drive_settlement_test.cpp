// A settlement cut off at any file step keeps every version it sets aside. The user settles a conflict
// between the local vault and another device's version; every file call of that run, in turn, fails,
// writes half its bytes, finds the disk full, has the vault locked just before it, or is the last call
// the program makes before it is killed. Then the device goes on as a user would: it syncs, settles
// again when asked, and compacts the history. In the end the version chosen is the vault and the other
// is a reserve copy, once.

#include "app/src/drive/compaction.h"
#include "app/src/drive/drive.h"
#include "app/src/drive/folder_record.h"
#include "app/src/drive/heads.h"
#include "app/src/drive/node.h"
#include "app/src/drive/sync_folder.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"
#include "tests/app/device.h"
#include "tests/app/drive_support.h"
#include "tests/support/platform/faulty_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

namespace drive = vesmar_app::drive;
namespace fs = std::filesystem;
using vesmar_app::platform::CallKind;
using vesmar_app::platform::Fault;
using vesmar_app::platform::FaultyFiles;
using vesmar_core::Envelope;
using vesmar_core::Json;

// Enough history that the runs after the settlement compact it, deleting the nodes the settlement
// joined: a version kept only there is lost for good.
constexpr int kHistory = 12;

enum class Cut { Fails, FullDisk, HalfWritten, Locked, Killed };

struct CutCase {
    Cut cut;
    const char* name;
};
constexpr std::array<CutCase, 5> kCuts = {{{Cut::Fails, "fails"},
                                           {Cut::FullDisk, "finds the disk full"},
                                           {Cut::HalfWritten, "writes half its bytes"},
                                           {Cut::Locked, "has the vault locked before it"},
                                           {Cut::Killed, "is the last before a kill"}}};

std::string print_of(const Envelope& envelope) {
    return drive::fingerprint(envelope);
}

// The data folder and the shared folder just before the user settles: this device saved "mine" after
// its last sync, another device saved "theirs" on top of the same synced state.
struct Stage {
    vesmar_test::TempFolder temp;
    fs::path data = temp.path() / "data";
    fs::path shared = temp.path() / "shared";
    vesmar_test::KnownVault vault;
    Envelope mine = vault.envelope("mine");
    Envelope theirs = vault.envelope("theirs");
    std::string theirs_id;

    Stage() {
        fs::create_directories(data);
        fs::create_directories(shared);
        vesmar_test::Device device(data);
        auto& app = device.app;
        const drive::Folder folder = drive::connect_folder(shared);
        EXPECT_TRUE(vesmar_app::atomic_json(app.platform.files, drive::config_path(app.record_home()).value(),
                                            folder));
        std::optional<std::string> expected;
        std::string key;
        for (int round = 0; round < kHistory; ++round) {
            vesmar_app::Record record;
            record.envelope = vault.envelope(fmt::format("round {}", round));
            if (auto stored = vesmar_app::read_record(app.record_home()); stored && stored->envelope) {
                record = *stored;
                expected = stored->envelope->data;
                record.envelope = vault.envelope(fmt::format("round {}", round));
            }
            EXPECT_TRUE(vesmar_app::write_record(app.record_home(), app.sessions, record, expected));
            if (key.empty()) {
                key = vesmar_test::open_known_session(app, *record.envelope);
            }
            // A page that is busy never compacts: the history stays for the settlement to meet.
            auto synced = drive::drive_sync(app.drive_parts(), key, false, std::nullopt);
            EXPECT_TRUE(synced && synced->at("kind") == "synced");
        }
        auto nodes = drive::scan(vesmar_test::system_files(), folder).value();
        auto found = drive::heads(nodes).value();
        const drive::Node* head = found.front();
        drive::Node other = drive::new_node(drive::NodeId::random(), theirs, {head->body.id}, vault.session,
                                            head->body.created_at + 1);
        theirs_id = other.body.id.text();
        EXPECT_TRUE(drive::append(vesmar_test::system_files(), folder, other));
        auto stored = vesmar_app::read_record(app.record_home()).value();
        const std::string before = stored.envelope->data;
        stored.envelope = mine;
        EXPECT_TRUE(vesmar_app::write_record(app.record_home(), app.sessions, stored, before));
        auto asked = drive::drive_sync(app.drive_parts(), key, true, std::nullopt);
        EXPECT_TRUE(asked && asked->at("kind") == "conflict");
    }

    // A fresh copy of the stage to cut a settlement in, connected to its own copy of the shared folder
    // under the same connection, so that the synchronised state still names it.
    void copy_to(const fs::path& into) const {
        fs::copy(data, into / "data", fs::copy_options::recursive);
        fs::copy(shared, into / "shared", fs::copy_options::recursive);
        const fs::path record = into / "data" / drive::kFolderRecordFile;
        auto folder = drive::Folder::from_text(vesmar_test::read_bytes(record)).value();
        folder.path = (into / "shared").string();
        vesmar_test::write_bytes(record, folder.compact());
    }
};

Fault fault_for(Cut cut, CallKind kind, std::size_t nth, std::function<void()> lock) {
    Fault fault{.kind = kind, .nth = nth, .error = EIO, .cut_short = false};
    switch (cut) {
    case Cut::Fails:
        break;
    case Cut::FullDisk:
        fault.error = ENOSPC;
        break;
    case Cut::HalfWritten:
        fault.cut_short = true;
        break;
    case Cut::Locked:
        fault.before = std::move(lock);
        break;
    case Cut::Killed:
        fault.from_then_on = true;
        break;
    }
    return fault;
}

// The reserve copies of the device's record, by the fingerprint of their envelopes.
std::map<std::string, int> copies_of(const vesmar_app::Record& record) {
    std::map<std::string, int> out;
    for (const Json& copy : record.archives) {
        ++out[print_of(Envelope::from_value(copy.at("envelope")).value())];
    }
    return out;
}

// What a user does after the cut, on a program started afresh: sync; when asked, settle again on the
// same version (now the head that holds it, or still the local vault); sync until the folder is one
// head and compacted. Answers what went wrong, or nothing.
std::string go_on(const fs::path& data, const fs::path& shared, const Envelope& kept, bool local) {
    vesmar_test::Device device(data);
    auto& app = device.app;
    auto stored = vesmar_app::read_record(app.record_home());
    if (!stored || !stored->envelope) {
        return "the record does not open";
    }
    const std::string key = vesmar_test::open_known_session(app, *stored->envelope);
    const drive::Folder folder = drive::connect_folder(shared);
    const auto done = [&] {
        auto nodes = drive::scan(vesmar_test::system_files(), folder);
        auto found = nodes ? drive::heads(*nodes) : std::unexpected(nodes.error());
        return found && found->size() == 1 && nodes->size() < drive::cleanup::kCompactFrom;
    };
    for (int run = 0; run < 6; ++run) {
        auto synced = drive::drive_sync(app.drive_parts(), key, true, std::nullopt);
        if (!synced) {
            return "a sync after the cut: " + synced.error();
        }
        if (synced->at("kind") == "synced" && done()) {
            break;
        }
        if (synced->at("kind") == "conflict") {
            std::string choice = "local";
            if (!local) {
                auto nodes = drive::scan(vesmar_test::system_files(), folder).value();
                const auto found = drive::heads(nodes).value();
                for (const drive::Node* head : found) {
                    if (print_of(head->body.envelope) == print_of(kept)) {
                        choice = head->body.id.text();
                    }
                }
                if (choice == "local") {
                    return "no head holds the version chosen";
                }
            }
            if (auto settled = drive::drive_sync(app.drive_parts(), key, true, choice); !settled) {
                return "settling again: " + settled.error();
            }
        }
    }
    auto nodes = drive::scan(vesmar_test::system_files(), folder).value();
    auto found = drive::heads(nodes).value();
    if (found.size() != 1 || print_of(found.front()->body.envelope) != print_of(kept)) {
        const vesmar_test::KnownVault vault;
        return fmt::format("the folder ends with {} heads, the first holding \"{}\", not \"{}\"",
                           found.size(), vault.title(found.front()->body.envelope), vault.title(kept));
    }
    if (nodes.size() >= drive::cleanup::kCompactFrom) {
        return fmt::format("the history was not compacted: {} nodes", nodes.size());
    }
    return {};
}

class Settlement : public ::testing::TestWithParam<bool> {};

// `true`: the user keeps the local vault; `false`: the other device's version.
TEST_P(Settlement, CutOffAtAnyFileStepItKeepsTheVersionItSetsAsideOnce) {
    const bool local = GetParam();
    const Stage stage;
    const Envelope& kept = local ? stage.mine : stage.theirs;
    const Envelope& aside = local ? stage.theirs : stage.mine;
    const std::string choice = local ? "local" : stage.theirs_id;

    // The file calls an uncut settlement makes, in order. Those before its first write only read:
    // cutting one of them leaves nothing to keep.
    std::vector<CallKind> calls;
    {
        vesmar_test::TempFolder temp;
        stage.copy_to(temp.path());
        FaultyFiles files(vesmar_test::system_files());
        vesmar_test::Device device(temp.path() / "data", files);
        const std::string key = vesmar_test::open_known_session(device.app, kept);
        files.arm(std::nullopt);
        auto settled = drive::drive_sync(device.app.drive_parts(), key, true, choice);
        ASSERT_TRUE(settled) << settled.error();
        calls = files.log();
        ASSERT_EQ(go_on(temp.path() / "data", temp.path() / "shared", kept, local), "");
        auto record = vesmar_app::read_record(device.app.record_home()).value();
        EXPECT_EQ(copies_of(record), (std::map<std::string, int>{{print_of(aside), 1}}));
    }
    const auto first_write = std::ranges::find(calls, CallKind::Write);
    ASSERT_NE(first_write, calls.end());

    int cuts = 0;
    for (const auto& [cut, cut_name] : kCuts) {
        for (auto at = first_write; at != calls.end(); ++at) {
            const CallKind kind = *at;
            if (cut == Cut::HalfWritten && kind != CallKind::Write) {
                continue;
            }
            const auto nth = static_cast<std::size_t>(at - calls.begin()) + 1;
            const std::string where = fmt::format("call {} of the settlement (a {}) {}", nth,
                                                  vesmar_app::platform::call_name(kind), cut_name);
            vesmar_test::TempFolder temp;
            stage.copy_to(temp.path());
            {
                FaultyFiles files(vesmar_test::system_files());
                vesmar_test::Device device(temp.path() / "data", files);
                auto& app = device.app;
                const std::string key = vesmar_test::open_known_session(app, kept);
                Fault fault = fault_for(cut, kind, nth, [&app] { vesmar_app::clear_sessions(app.sessions); });
                fault.any_kind = true;
                files.arm(std::move(fault));
                (void)drive::drive_sync(app.drive_parts(), key, true, choice);
                ASSERT_TRUE(files.struck()) << where;
                files.arm(std::nullopt);
            }
            ++cuts;
            ASSERT_EQ(go_on(temp.path() / "data", temp.path() / "shared", kept, local), "") << where;
            auto record = vesmar_app::load(vesmar_test::system_files(), temp.path() / "data" / "vault.json");
            ASSERT_TRUE(record && record->envelope) << where;
            EXPECT_EQ(print_of(*record->envelope), print_of(kept)) << where;
            EXPECT_EQ(copies_of(*record), (std::map<std::string, int>{{print_of(aside), 1}})) << where;
        }
    }
    RecordProperty("cuts", cuts);
}

INSTANTIATE_TEST_SUITE_P(Choices, Settlement, ::testing::Values(true, false), [](const auto& choice) {
    return choice.param ? "KeepingTheLocalVault" : "TakingTheOther";
});

} // namespace
