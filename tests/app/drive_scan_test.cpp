// A scan that reuses the nodes of an earlier one answers exactly what a scan reading every file answers,
// whatever happened to the folder's files in between: rewritten in place with the times set back, or at
// once within the grain of the file system's times, replaced by a pipe or a link, removed, added, or
// copied beside the data subfolder.

#include "app/src/drive/sync_folder.h"
#include "app/src/messages/drive.h"
#include "tests/app/device.h"
#include "tests/app/drive_support.h"
#include "tests/support/platform/faulty_files.h"
#include "tests/support/platform/passing_files.h"

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace drive = vesmar_app::drive;
namespace fs = std::filesystem;

constexpr std::string_view kFailure =
    "Een Vesmar-versie in de map is ongeldig of hoort bij een andere kluis. Je lokale kluis blijft bewaard.";

// A folder of two nodes written as the program writes them, and a cache of its own, which scans through
// a file system whose clock stands a few seconds on: by then the files just written are settled.
struct Scanning {
    vesmar_test::TempFolder temp;
    vesmar_app::platform::FaultyFiles files{vesmar_test::system_files()};
    vesmar_test::KnownVault vault;
    fs::path root = temp.path() / "Gedeeld";
    fs::path data = root / drive::kDataFolder;
    drive::Folder folder = drive::connect_folder(root);
    std::vector<drive::Node> written;
    vesmar_app::Poisonable<drive::KnownNodes> known;

    Scanning() {
        fs::create_directories(root);
        add("een");
        add("twee");
        files.set_file_clock(vesmar_test::file_clock_in(std::chrono::seconds(5)));
    }

    drive::Node add(std::string_view title) {
        auto node = drive::new_node(drive::NodeId::random(), vault.envelope(title), {}, vault.session,
                                    1'750'000'000'000);
        EXPECT_TRUE(drive::append(vesmar_test::system_files(), folder, node));
        written.push_back(node);
        return node;
    }
    fs::path file(std::size_t i) const { return data / drive::node_filename(written[i].body.id); }

    // The scan's answer: its text, or every node's exact bytes in order.
    static std::string answer(const std::vector<drive::Node>& nodes) {
        std::string out;
        for (const auto& node : nodes) {
            out += node.compact() + "\n";
        }
        return out;
    }
    std::string fresh() const {
        auto nodes = drive::scan(vesmar_test::system_files(), folder);
        return nodes ? answer(*nodes) : std::string(nodes.error());
    }
    std::string cached() {
        auto nodes = drive::scan(files, folder, known);
        return nodes ? answer(**nodes) : std::string(nodes.error());
    }
};

TEST(DriveScan, AnUnchangedFolderGivesBackTheSameNodesWithoutCopies) {
    Scanning s;
    const auto first = drive::scan(s.files, s.folder, s.known);
    ASSERT_TRUE(first);
    const auto second = drive::scan(s.files, s.folder, s.known);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->get(), second->get());
    EXPECT_EQ(Scanning::answer(**second), s.fresh());
    EXPECT_EQ((*second)->size(), 2u);
}

TEST(DriveScan, EveryChangeToTheFilesIsSeenAsAFreshScanSeesIt) {
    struct Case {
        std::string_view what;
        std::function<void(Scanning&)> change;
        std::string_view expected; // the scan's text, or empty when it finds nodes
    };
    const std::vector<Case> cases = {
        {"a tag rewritten in place with the times set back",
         [](Scanning& s) {
             std::string bytes = vesmar_test::read_bytes(s.file(0));
             const auto at = bytes.rfind("\"tag\":\"") + 7;
             bytes[at] = bytes[at] == 'A' ? 'B' : 'A';
             vesmar_test::rewrite_unnoticed(s.file(0), bytes);
         },
         ""},
        {"a node rewritten in place into one that fails",
         [](Scanning& s) {
             std::string bytes = vesmar_test::read_bytes(s.file(1));
             bytes[bytes.find("\"version\":2")] = ' ';
             vesmar_test::rewrite_unnoticed(s.file(1), bytes);
         },
         kFailure},
        {"a node replaced by a pipe",
         [](Scanning& s) {
             fs::remove(s.file(0));
             ASSERT_EQ(::mkfifo(s.file(0).c_str(), 0600), 0);
         },
         kFailure},
        {"a node replaced by a link to a copy of itself",
         [](Scanning& s) {
             const auto copy = s.temp.path() / "kopie";
             fs::copy_file(s.file(0), copy);
             fs::remove(s.file(0));
             fs::create_symlink(copy, s.file(0));
         },
         kFailure},
        {"a node removed", [](Scanning& s) { fs::remove(s.file(1)); }, ""},
        {"a node added", [](Scanning& s) { s.add("drie"); }, ""},
        {"an identical copy in the chosen folder",
         [](Scanning& s) { fs::copy_file(s.file(0), s.root / s.file(0).filename()); }, ""},
        {"a differing copy in the chosen folder",
         [](Scanning& s) {
             vesmar_test::write_bytes(s.root / s.file(0).filename(), vesmar_test::read_bytes(s.file(1)));
         },
         kFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scanning s;
        ASSERT_TRUE(drive::scan(s.files, s.folder, s.known));
        c.change(s);
        const std::string fresh = s.fresh();
        EXPECT_EQ(s.cached(), fresh);
        if (c.expected.empty()) {
            EXPECT_TRUE(fresh.starts_with("{\"body\"")) << fresh;
        } else {
            EXPECT_EQ(fresh, c.expected);
        }
        // And once more, now that the cache has seen the change.
        EXPECT_EQ(s.cached(), fresh);
    }
}

// Another program rewrites a node file at once, keeping its size and its times; where times are whole
// seconds, its change time too, within the second. The cache took the file's stamp too soon to trust it.
TEST(DriveScan, ANodeRewrittenWithinTheGrainOfItsStampIsReadAgain) {
    Scanning s;
    s.files.set_file_clock(std::nullopt);
    ASSERT_TRUE(drive::scan(s.files, s.folder, s.known));
    std::string bytes = vesmar_test::read_bytes(s.file(0));
    bytes[bytes.find("\"version\":2")] = ' ';
    vesmar_test::rewrite_keeping_times(s.file(0), bytes);
    EXPECT_EQ(s.cached(), kFailure);
}

TEST(DriveScan, TagsCountAsVerifiedOnlyForTheSessionAndTheNodesThatWereVerified) {
    Scanning s;
    const auto first = drive::scan(s.files, s.folder, s.known);
    ASSERT_TRUE(first);
    auto cache = s.known.lock();
    EXPECT_FALSE(cache->verified(*first, "sessie-a"));
    cache->mark_verified(*first, "sessie-a");
    EXPECT_TRUE(cache->verified(*first, "sessie-a"));
    EXPECT_FALSE(cache->verified(*first, "sessie-b"));
    // A list that is not the kept one is never taken as verified, nor marked.
    const auto other = std::make_shared<std::vector<drive::Node>>(**first);
    cache->mark_verified(other, "sessie-b");
    EXPECT_FALSE(cache->verified(other, "sessie-b"));
    EXPECT_TRUE(cache->verified(*first, "sessie-a"));
}

TEST(DriveScan, ANewScanForgetsWhatWasVerified) {
    Scanning s;
    const auto first = drive::scan(s.files, s.folder, s.known);
    ASSERT_TRUE(first);
    s.known.lock()->mark_verified(*first, "sessie-a");
    s.add("drie");
    const auto second = drive::scan(s.files, s.folder, s.known);
    ASSERT_TRUE(second);
    EXPECT_FALSE(s.known.lock()->verified(*second, "sessie-a"));
}

// A folder that another device keeps changing while it is read: its first `changing` listings name a
// node file that is gone by the time it is looked at.
class ChangingFolder final : public vesmar_app::platform::PassingFiles {
public:
    ChangingFolder(vesmar_app::platform::FileSystem& real, int changing)
        : PassingFiles(real), changing_(changing) {}

    std::expected<std::vector<std::string>, vesmar_app::platform::ListFailure> list(int dir) override {
        auto names = real_.list(dir);
        if (names && listed_++ < changing_) {
            names->push_back("vesmar-5b6c7d8e-9f0a-4b1c-8d2e-3f4a5b6c7d8e.sync");
        }
        return names;
    }

private:
    int changing_;
    int listed_ = 0;
};

// The scan reads the folder again while it finds it changing; still changing at its last attempt, it
// answers that the folder could not be read whole rather than with part of its history.
TEST(DriveScan, AFolderStillChangingAtTheLastAttemptIsNotTakenInPart) {
    Scanning s;
    // An attempt that meets a vanished file lists each of the two directories once.
    const std::vector<std::pair<int, std::string>> cases = {
        {2 * (drive::kScanAttempts - 1), s.fresh()},
        {2 * drive::kScanAttempts, std::string(drive::texts::kFolderIncomplete)},
    };
    for (const auto& [changing, expected] : cases) {
        ChangingFolder files(vesmar_test::system_files(), changing);
        auto nodes = drive::scan(files, s.folder);
        EXPECT_EQ(nodes ? Scanning::answer(*nodes) : std::string(nodes.error()), expected) << changing;
    }
}

} // namespace
