// Each file operation of a save, a node write of the folder sync, a compaction and a credential change
// is made to fail in turn, every call of every kind, and every write is cut short once: afterwards the
// stored state is the complete old one or the complete new one, read back through the program's own
// commands, and a failure is answered with one of the host's texts, never with a success.

#include "app/src/credentials/credentials.h"
#include "app/src/drive/compaction.h"
#include "app/src/drive/drive.h"
#include "app/src/drive/folder_record.h"
#include "app/src/drive/heads.h"
#include "app/src/drive/sync_folder.h"
#include "app/src/messages/drive.h"
#include "app/src/messages/messages.h"
#include "app/src/platform/file_replace.h"
#include "app/src/platform/file_system.h"
#include "app/src/platform/folder_files.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"
#include "app/src/sessions/vault_commands.h"
#include "tests/app/device.h"
#include "tests/app/drive_support.h"
#include "tests/support/platform/faulty_files.h"

#include <cerrno>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace drive = vesmar_app::drive;
namespace fs = std::filesystem;
namespace platform = vesmar_app::platform;
using platform::CallKind;
using platform::Fault;
using vesmar_core::Json;

// What a failed operation may answer: the host's texts for a file that cannot be read, written or
// locked, and for a folder that cannot be reached (a node file that cannot be read is told as one the
// folder's cloud has not downloaded yet).
const std::set<std::string_view>& failure_texts() {
    namespace texts = vesmar_app::drive::texts;
    namespace messages = vesmar_app::messages;
    static const std::set<std::string_view> known = {
        messages::kSaveFailed,
        messages::kStorageNotLockable,
        messages::kStorageInUse,
        messages::kVaultUnreadable,
        messages::kStorageError,
        messages::kAppStorageUnavailable,
        messages::kLocalStorageInUse,
        messages::kLocalStorageUnavailable,
        messages::kVaultChangedMeanwhile,
        messages::kVaultEmpty,
        messages::kDraftUnreadable,
        texts::kFailure,
        texts::kFolderUnreadable,
        texts::kChooseFolderAgain,
        texts::kFolderUnavailable,
        texts::kChooseTheFolderAgain,
        texts::kFolderIncomplete,
        texts::kDataFolderNotMade,
        texts::kFolderNotWritable,
        texts::kWriteFailed,
        texts::kNotStoredSafely,
        texts::kChooseMapAgain,
        texts::kNotDownloaded,
    };
    return known;
}

// One operation on a fresh device: `prepare` leaves the old state through the clean file system, `act`
// runs the operation (its error text, or empty on success), `stored` tells which state the files hold
// now: "old", "new", or what else stands there. An operation whose old state takes long to make
// prepares it once; each run then starts on a copy of those files, and `resume` makes again what the
// device held in memory.
class Operation {
public:
    virtual ~Operation() = default;
    virtual void prepare(vesmar_test::Device& device) = 0;
    virtual bool resumable() const { return false; }
    virtual void resume(vesmar_test::Device&, const Operation&) {}
    virtual std::string act(vesmar_test::Device& device) = 0;
    virtual std::string stored(vesmar_test::Device& device) = 0;
};

// A fresh data folder and shared folder, a device whose files all go through `files`.
struct Bench {
    vesmar_test::TempFolder temp;
    fs::path data = temp.path() / "data";
    fs::path shared = temp.path() / "shared";
    platform::SystemFiles real;
    platform::FaultyFiles files{real};
    std::unique_ptr<vesmar_test::Device> device;

    Bench() {
        fs::create_directories(data);
        fs::create_directories(shared);
        device = std::make_unique<vesmar_test::Device>(data, files);
    }
    // The files that `from` holds, copied.
    void copy_files(const Bench& from) {
        const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(from.data, data, options);
        fs::copy(from.shared, shared, options);
    }
};

// Names left in `folder` that only a writer that lost track of its temporary file leaves behind.
std::vector<std::string> temporaries(const fs::path& folder) {
    std::vector<std::string> found;
    if (!fs::exists(folder)) {
        return found;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".tmp")) {
            found.push_back(name);
        }
    }
    return found;
}

using Make = std::function<std::unique_ptr<Operation>(Bench&)>;

struct Run {
    std::string answer;
    std::string stored;
    bool struck = false;
    std::vector<std::string> left;
};

// The old state made once, for the runs of a resumable operation.
struct Prepared {
    Bench bench;
    std::unique_ptr<Operation> operation;
};

Run run_once(const Make& make, const Prepared* prepared, std::optional<Fault> fault,
             std::array<std::size_t, platform::kCallKinds>* counts) {
    Bench bench;
    auto operation = make(bench);
    if (prepared != nullptr) {
        bench.copy_files(prepared->bench);
        operation->resume(*bench.device, *prepared->operation);
    } else {
        operation->prepare(*bench.device);
    }
    bench.files.arm(fault);
    Run run;
    run.answer = operation->act(*bench.device);
    run.struck = bench.files.struck();
    if (counts != nullptr) {
        for (const CallKind kind : platform::kAllCallKinds) {
            (*counts)[static_cast<std::size_t>(kind)] = bench.files.calls(kind);
        }
    }
    bench.files.arm(std::nullopt);
    run.stored = operation->stored(*bench.device);
    for (const fs::path& folder : {bench.data, bench.shared, bench.shared / drive::kDataFolder}) {
        for (auto& name : temporaries(folder)) {
            run.left.push_back(std::move(name));
        }
    }
    return run;
}

// The errno each kind of call fails with: EIO everywhere, and for a rename also EINVAL, which a file
// system without the no-replace flag answers.
std::vector<int> errors_for(CallKind kind) {
    if (kind == CallKind::Rename) {
        return {EIO, EINVAL};
    }
    return {EIO};
}

std::string describe(const Fault& fault) {
    const std::string how = !fault.cut_short                ? fmt::format("errno {}", fault.error)
                            : fault.kind == CallKind::Write ? std::string("cut short")
                                                            : std::string("failed after it began");
    return fmt::format("{} #{} {}", platform::call_name(fault.kind), fault.nth, how);
}

// A write cut short is no failure: the rest of the bytes follows.
bool absorbed(const Fault& fault) {
    return fault.cut_short && fault.kind == CallKind::Write;
}

// The clean run first, which must succeed and count the calls; then every call of every kind failed in
// turn, every write cut short, and every listing failed after it began.
void walk_every_fault(const Make& make, std::string_view name) {
    std::unique_ptr<Prepared> prepared = std::make_unique<Prepared>();
    prepared->operation = make(prepared->bench);
    if (prepared->operation->resumable()) {
        prepared->operation->prepare(*prepared->bench.device);
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << name << ": preparing the old state";
    } else {
        prepared.reset();
    }
    std::array<std::size_t, platform::kCallKinds> counts{};
    const Run clean = run_once(make, prepared.get(), std::nullopt, &counts);
    ASSERT_EQ(clean.answer, "") << name << ": the clean run failed";
    ASSERT_EQ(clean.stored, "new") << name << ": the clean run";
    ASSERT_GT(counts[static_cast<std::size_t>(CallKind::Fsync)], 0u) << name << " flushes nothing";

    std::vector<Fault> faults;
    for (const CallKind kind : platform::kAllCallKinds) {
        for (std::size_t nth = 1; nth <= counts[static_cast<std::size_t>(kind)]; ++nth) {
            for (const int error : errors_for(kind)) {
                faults.push_back(Fault{.kind = kind, .nth = nth, .error = error, .cut_short = false});
            }
            if (kind == CallKind::Write || kind == CallKind::List) {
                faults.push_back(Fault{.kind = kind, .nth = nth, .error = EIO, .cut_short = true});
            }
        }
    }
    std::size_t failed = 0;
    for (const Fault& fault : faults) {
        const std::string where = fmt::format("{}, {}", name, describe(fault));
        const Run run = run_once(make, prepared.get(), fault, nullptr);
        // The same operation on the same files makes the same calls.
        ASSERT_TRUE(run.struck) << where << ": the fault never came";
        EXPECT_TRUE(run.stored == "old" || run.stored == "new") << where << ": " << run.stored;
        EXPECT_EQ(run.left, std::vector<std::string>{}) << where << ": temporary files left";
        if (absorbed(fault)) {
            EXPECT_EQ(run.answer, "") << where;
            EXPECT_EQ(run.stored, "new") << where;
            continue;
        }
        if (run.answer.empty()) {
            // Told as done, so done it must be: the fault struck a step the operation can do without.
            EXPECT_EQ(run.stored, "new") << where << ": a failure told as success";
        } else {
            ++failed;
            EXPECT_TRUE(failure_texts().contains(run.answer))
                << where << ": answered \"" << run.answer << '"';
        }
    }
    EXPECT_GT(failed, 0u) << name << ": no fault made the operation fail";
}

// The title of the one item in the stored record, "none" without an envelope, or why it cannot be read.
std::string stored_title(platform::FileSystem& files, const fs::path& data,
                         const vesmar_test::KnownVault& vault) {
    auto record = vesmar_app::load(files, data / vesmar_app::kRecordFile);
    if (!record) {
        return "unreadable: " + record.error();
    }
    if (!record->envelope) {
        return "none";
    }
    try {
        return vault.title(*record->envelope);
    } catch (const std::exception& error) {
        return std::string("unopened: ") + error.what();
    }
}

std::string open_known_session(vesmar_app::App& app, const vesmar_core::Envelope& envelope) {
    auto opened = vesmar_app::open_vault(app.sessions, app.sessions.lock_epoch.load(),
                                         vesmar_test::KnownVault().session, envelope, Json::array());
    if (!opened) {
        throw std::runtime_error(opened.error());
    }
    return opened->key;
}

// A save of the page: the record holds "old", the save writes "new" over it.
class Save final : public Operation {
public:
    explicit Save(Bench& bench) : bench_(bench) {}

    void prepare(vesmar_test::Device& device) override {
        vesmar_app::Record first;
        first.envelope = vault_.envelope("old");
        ASSERT_TRUE(
            vesmar_app::write_record(device.app.record_home(), device.app.sessions, first, std::nullopt));
        old_data_ = first.envelope->data;
        (void)open_known_session(device.app, *first.envelope);
    }
    std::string act(vesmar_test::Device& device) override {
        vesmar_app::Record next;
        next.envelope = vault_.envelope("new");
        auto written =
            vesmar_app::write_record(device.app.record_home(), device.app.sessions, next, old_data_);
        return written ? std::string() : written.error();
    }
    std::string stored(vesmar_test::Device&) override {
        return stored_title(bench_.real, bench_.data, vault_);
    }

private:
    Bench& bench_;
    vesmar_test::KnownVault vault_;
    std::string old_data_;
};

// The folder sync of a device connected to the shared folder. The vault record holds "new" already (a
// save before the sync); the folder's head is "old" until the sync writes the node of "new".
class FolderSync : public Operation {
public:
    FolderSync(Bench& bench, int rounds_before) : bench_(bench), rounds_before_(rounds_before) {}

    void prepare(vesmar_test::Device& device) override {
        auto& app = device.app;
        vesmar_app::Record first;
        first.envelope = vault_.envelope("old");
        ASSERT_TRUE(vesmar_app::write_record(app.record_home(), app.sessions, first, std::nullopt));
        ASSERT_TRUE(vesmar_app::atomic_json(bench_.real, drive::config_path(app.record_home()).value(),
                                            drive::connect_folder(bench_.shared)));
        key_ = open_known_session(app, *first.envelope);
        std::string data = first.envelope->data;
        // Without pulling, a sync writes this device's nodes and never compacts: the history grows.
        for (int round = 0; round <= rounds_before_; ++round) {
            const std::string title = round == rounds_before_ ? "old" : fmt::format("round {}", round);
            vesmar_app::Record next;
            next.envelope = vault_.envelope(title);
            ASSERT_TRUE(vesmar_app::write_record(app.record_home(), app.sessions, next, data));
            data = next.envelope->data;
            ASSERT_EQ(sync(app, false), "synced");
        }
        vesmar_app::Record next;
        next.envelope = vault_.envelope("new");
        ASSERT_TRUE(vesmar_app::write_record(app.record_home(), app.sessions, next, data));
        nodes_before_ = node_count();
    }
    bool resumable() const override { return true; }
    void resume(vesmar_test::Device& device, const Operation& first) override {
        const auto& prepared = static_cast<const FolderSync&>(first);
        auto record = vesmar_app::load(bench_.real, bench_.data / vesmar_app::kRecordFile);
        ASSERT_TRUE(record && record->envelope);
        key_ = open_known_session(device.app, *record->envelope);
        nodes_before_ = prepared.nodes_before_;
        // The same connection (its id is in the vault record's folder state), to this run's folder.
        auto folder = drive::connected_folder(device.app.record_home());
        ASSERT_TRUE(folder);
        folder->path = bench_.shared.native();
        ASSERT_TRUE(vesmar_app::atomic_json(bench_.real, drive::config_path(device.app.record_home()).value(),
                                            *folder));
    }
    std::string act(vesmar_test::Device& device) override {
        const std::string kind = sync(device.app, true);
        return kind == "synced" ? std::string() : kind;
    }
    // "old" while the folder's single head is the old state, "new" once it is the new one, and the
    // vault record always the local save; a clean sync after it brings the folder to "new".
    std::string stored(vesmar_test::Device& device) override {
        const std::string local = stored_title(bench_.real, bench_.data, vault_);
        if (local != "new") {
            return "the local save lost: " + local;
        }
        const std::string before = folder_head();
        if (before != "old" && before != "new") {
            return "the folder holds " + before;
        }
        if (const std::string again = sync(device.app, true); again != "synced") {
            return "the next sync answered " + again;
        }
        if (const std::string after = folder_head(); after != "new") {
            return "after the next sync the folder holds " + after;
        }
        return before;
    }

protected:
    std::size_t node_count() const {
        std::size_t count = 0;
        const fs::path nodes = bench_.shared / drive::kDataFolder;
        for (const auto& entry : fs::directory_iterator(nodes)) {
            if (drive::valid_filename(entry.path().filename().string())) {
                ++count;
            }
        }
        return count;
    }
    std::size_t nodes_before() const { return nodes_before_; }

private:
    std::string sync(vesmar_app::App& app, bool can_pull) {
        auto synced = drive::drive_sync(app.drive_parts(), key_, can_pull, std::nullopt);
        return synced ? synced->at("kind").get<std::string>() : synced.error();
    }
    // The title of the folder's single head, read through the clean file system.
    std::string folder_head() {
        auto nodes = drive::scan(bench_.real, drive::connect_folder(bench_.shared));
        if (!nodes) {
            return "an unreadable folder: " + nodes.error();
        }
        auto found = drive::heads(*nodes);
        if (!found || found->size() != 1) {
            return "no single head";
        }
        try {
            return vault_.title(found->front()->body.envelope);
        } catch (const std::exception& error) {
            return std::string("an unopened head: ") + error.what();
        }
    }

    Bench& bench_;
    int rounds_before_;
    vesmar_test::KnownVault vault_;
    std::string key_;
    std::size_t nodes_before_ = 0;
};

// The same sync on a history long enough to be compacted: it writes the node, then the checkpoint, then
// removes the retired files. Besides the folder sync's promise, a clean sync after it leaves the
// history compacted.
class Compaction final : public FolderSync {
public:
    explicit Compaction(Bench& bench) : FolderSync(bench, static_cast<int>(drive::cleanup::kCompactFrom)) {}

    std::string stored(vesmar_test::Device& device) override {
        std::string state = FolderSync::stored(device);
        if ((state == "old" || state == "new") && node_count() >= nodes_before()) {
            return fmt::format("{} nodes after the compaction, {} before", node_count(), nodes_before());
        }
        return state;
    }
};

constexpr std::string_view kOldPassword = "the old master password";
constexpr std::string_view kNewPassword = "a brand new master password";

// A password change: prepared through the clean file system, then committed.
class PasswordChange final : public Operation {
public:
    explicit PasswordChange(Bench& bench) : bench_(bench) {}

    void prepare(vesmar_test::Device& device) override {
        auto& app = device.app;
        auto created =
            vesmar_app::create_vault(app.sessions, app.runtime, vesmar_core::SecretText(kOldPassword));
        ASSERT_TRUE(created) << created.error();
        const std::string key = created->key;
        vesmar_app::Record first;
        first.envelope = created->envelope;
        ASSERT_TRUE(vesmar_app::write_record(app.record_home(), app.sessions, first, std::nullopt));
        old_bytes_ = vesmar_test::read_bytes(bench_.data / vesmar_app::kRecordFile);
        auto prepared = vesmar_app::credentials::prepare_credentials(
            app.credential_parts(),
            vesmar_app::credentials::PrepareRequest{.mode = "password",
                                                    .session_id = key,
                                                    .expected_data = first.envelope->data,
                                                    .passphrase = vesmar_core::SecretText(kOldPassword),
                                                    .new_passphrase = vesmar_core::SecretText(kNewPassword),
                                                    .recovery_key = vesmar_core::SecretText("")});
        ASSERT_TRUE(prepared) << prepared.error();
        ticket_ = prepared->at("ticket").get<std::string>();
        const std::string recovery = prepared->at("recoveryKey").get<std::string>();
        confirmation_ = recovery.substr(recovery.rfind('-') + 1);
    }
    std::string act(vesmar_test::Device& device) override {
        auto committed = vesmar_app::credentials::commit_credentials(device.app.credential_parts(), ticket_,
                                                                     vesmar_core::SecretText(confirmation_));
        return committed ? std::string() : committed.error();
    }
    // "old" when the record is the very file that was there, "new" when the vault it holds opens with
    // the new password.
    std::string stored(vesmar_test::Device&) override {
        const fs::path path = bench_.data / vesmar_app::kRecordFile;
        if (vesmar_test::read_bytes(path) == old_bytes_) {
            return "old";
        }
        auto record = vesmar_app::load(bench_.real, path);
        if (!record || !record->envelope) {
            return "no vault";
        }
        auto opened = vesmar_core::Session::unlock(*record->envelope, vesmar_core::SecretText(kNewPassword));
        return opened ? "new" : "a vault that opens with neither password: " + opened.error();
    }

private:
    Bench& bench_;
    std::string old_bytes_;
    std::string ticket_;
    std::string confirmation_;
};

TEST(FileFaults, ASaveEndsWithTheOldRecordOrTheNew) {
    walk_every_fault([](Bench& bench) { return std::make_unique<Save>(bench); }, "save");
}

TEST(FileFaults, ANodeWriteEndsWithTheOldFolderOrTheNew) {
    walk_every_fault([](Bench& bench) { return std::make_unique<FolderSync>(bench, 1); }, "node write");
}

TEST(FileFaults, ACompactionEndsWithTheOldHistoryOrTheNew) {
    walk_every_fault([](Bench& bench) { return std::make_unique<Compaction>(bench); }, "compaction");
}

TEST(FileFaults, APasswordChangeEndsWithTheOldPasswordOrTheNew) {
    walk_every_fault([](Bench& bench) { return std::make_unique<PasswordChange>(bench); }, "password change");
}

// The one failure after which the target holds the new bytes: the flush of the folder after the rename.
TEST(FileFaults, OnlyAFailedFolderFlushLeavesTheNewFileInPlace) {
    vesmar_test::TempFolder folder;
    platform::SystemFiles real;
    platform::FaultyFiles files(real);
    const fs::path target = folder.path() / "target.json";
    ASSERT_TRUE(platform::replace_file(real, target, std::string_view("old")));

    // The temporary file's flush is the first, the folder's the second.
    files.arm(std::nullopt);
    ASSERT_TRUE(platform::replace_file(files, target, std::string_view("new")));
    ASSERT_EQ(files.calls(CallKind::Fsync), 2u);

    struct Case {
        std::size_t fsync;
        platform::FileError error;
        std::string_view stands;
    };
    for (const Case& c : {Case{1, platform::FileError::WriteFailed, "old"},
                          Case{2, platform::FileError::NotFlushed, "new"}}) {
        vesmar_test::write_bytes(target, "old");
        files.arm(Fault{.kind = CallKind::Fsync, .nth = c.fsync, .error = EIO, .cut_short = false});
        const auto replaced = platform::replace_file(files, target, std::string_view("new"));
        ASSERT_FALSE(replaced) << "fsync " << c.fsync;
        EXPECT_EQ(replaced.error(), c.error) << "fsync " << c.fsync;
        EXPECT_EQ(vesmar_test::read_bytes(target), c.stands) << "fsync " << c.fsync;
        EXPECT_EQ(temporaries(folder.path()), std::vector<std::string>{}) << "fsync " << c.fsync;
    }

    // The sync folder's own writer keeps the same promise.
    auto dir = platform::Directory::open(files, folder.path());
    ASSERT_TRUE(dir);
    files.arm(Fault{.kind = CallKind::Fsync, .nth = 2, .error = EIO, .cut_short = false});
    const auto created = dir->create_new("node", "bytes");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), platform::FileError::NotFlushed);
    EXPECT_EQ(vesmar_test::read_bytes(folder.path() / "node"), "bytes");
}

} // namespace
