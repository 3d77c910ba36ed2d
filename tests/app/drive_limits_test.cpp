// The bounds that keep a hostile or overgrown folder from exhausting memory: how many node files and
// candidate files a scan takes, how large one file and all of them together may be, and how many retired
// ids a checkpoint may carry. Each bound is tried where it still holds and one past it.

#include "app/src/drive/compaction.h"
#include "app/src/drive/sync_folder.h"
#include "app/src/messages/drive.h"
#include "tests/app/device.h"
#include "tests/app/drive_support.h"
#include "tests/support/platform/manual_clock.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace drive = vesmar_app::drive;
namespace fs = std::filesystem;

std::vector<drive::NodeId> many_ids(std::size_t count) {
    std::vector<drive::NodeId> ids;
    ids.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ids.push_back(drive::NodeId::random());
    }
    return ids;
}

// A folder built case by case out of real nodes, padded files and files that are only ever counted.
struct Layout {
    vesmar_test::TempFolder temp;
    vesmar_test::KnownVault vault;
    vesmar_core::Envelope envelope = vault.envelope("een");
    fs::path root = temp.path() / "Gedeeld";
    fs::path data = root / drive::kDataFolder;
    drive::Folder folder = drive::connect_folder(root);

    void empty() {
        fs::remove_all(root);
        fs::create_directories(data);
    }

    drive::Node node() const {
        return drive::new_node(drive::NodeId::random(), envelope, {}, vault.session, 1'750'000'000'000);
    }

    // A valid node file in `dir`: the node's bytes followed by white space up to `size` bytes (none when
    // `size` is 0). Answers the file's path.
    fs::path node_file(const fs::path& dir, std::size_t size = 0) const {
        const drive::Node made = node();
        std::string bytes = made.compact();
        if (size > bytes.size()) {
            bytes.append(size - bytes.size(), ' ');
        }
        const fs::path path = dir / drive::node_filename(made.body.id);
        vesmar_test::write_bytes(path, bytes);
        return path;
    }

    // Appends one more byte of white space: the node stays valid, only its size moves.
    static void grow(const fs::path& path) { std::ofstream(path, std::ios::binary | std::ios::app) << ' '; }

    // A file under a node file's name that the scan may count but could never read as a node.
    void counted_only(const fs::path& dir) const {
        vesmar_test::write_bytes(dir / drive::node_filename(drive::NodeId::random()), "x");
    }

    // The same file under its name in the chosen folder too: a second candidate, still one node.
    void copy_beside(const fs::path& path) const { fs::create_hard_link(path, root / path.filename()); }

    // `count` nodes in the data subfolder, each also in the chosen folder when `beside`.
    void nodes(std::size_t count, bool beside) const {
        for (std::size_t i = 0; i < count; ++i) {
            const fs::path path = node_file(data);
            if (beside) {
                copy_beside(path);
            }
        }
    }

    // Exactly the scan's byte bound in all: five nodes of the largest size in both folders, and one in
    // the data subfolder alone that makes up the rest. Answers the path of that last one.
    fs::path full_bytes() const {
        constexpr std::size_t kLargest = 5;
        static_assert(drive::kMaxScanBytes > 2 * kLargest * drive::kMaxNodeBytes &&
                      drive::kMaxScanBytes - 2 * kLargest * drive::kMaxNodeBytes <= drive::kMaxNodeBytes);
        for (std::size_t i = 0; i < kLargest; ++i) {
            copy_beside(node_file(data, drive::kMaxNodeBytes));
        }
        return node_file(data, drive::kMaxScanBytes - 2 * kLargest * drive::kMaxNodeBytes);
    }

    std::string scanned() const {
        const auto nodes = drive::scan(vesmar_test::system_files(), folder);
        return nodes ? std::to_string(nodes->size()) + " nodes" : std::string(nodes.error());
    }
};

TEST(DriveLimits, TheScanTakesEachBoundAndRefusesOnePast) {
    static_assert(drive::kMaxCandidates == 2 * drive::kMaxNodes);
    const std::string failure(drive::texts::kFailure);
    const std::string too_many(drive::texts::kTooManyVersions);
    struct Case {
        std::string name;
        std::function<void(Layout&)> build;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"2,000 node files", [](Layout& f) { f.nodes(2'000, false); }, "2000 nodes"},
        // Refused before any is parsed: the surplus file is no node at all.
        {"2,001 node files",
         [](Layout& f) {
             f.nodes(2'000, false);
             f.counted_only(f.data);
         },
         too_many},
        {"4,000 candidates: 2,000 nodes in both folders", [](Layout& f) { f.nodes(2'000, true); },
         "2000 nodes"},
        // Refused as a hostile folder while counting, before the number of nodes is known.
        {"4,001 candidates",
         [](Layout& f) {
             f.nodes(2'000, true);
             f.counted_only(f.root);
         },
         failure},
        {"a node of 24,000,000 bytes", [](Layout& f) { f.node_file(f.data, drive::kMaxNodeBytes); },
         "1 nodes"},
        {"a node of 24,000,001 bytes",
         [](Layout& f) { Layout::grow(f.node_file(f.data, drive::kMaxNodeBytes)); }, failure},
        {"a node of 24,000,001 bytes in the chosen folder",
         [](Layout& f) { Layout::grow(f.node_file(f.root, drive::kMaxNodeBytes)); }, failure},
        {"256,000,000 bytes in all", [](Layout& f) { f.full_bytes(); }, "6 nodes"},
        {"256,000,001 bytes in all", [](Layout& f) { Layout::grow(f.full_bytes()); }, failure},
    };
    Layout f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.empty();
        c.build(f);
        EXPECT_EQ(f.scanned(), c.expected);
    }
}

// An earlier checkpoint whose retired files are gone, and ten nodes on top of it: compacting retires the
// checkpoint and six of the ten, on top of every id it already carried, until that passes what a node
// may carry; then the ids retired longest ago make way, unless a node of the folder still names one as
// its parent.
TEST(DriveLimits, ACheckpointCarriesTheMostRecentFiftyThousandRetiredIds) {
    const vesmar_test::KnownVault vault;
    const vesmar_app::ManualClock clock;
    drive::IdSource ids;
    const auto envelope = vault.envelope("een");
    constexpr std::size_t kNewlyRetired = 11 - 1 - drive::cleanup::kKeptAncestors;
    for (const std::size_t carried :
         {drive::kMaxRetired - kNewlyRetired, drive::kMaxRetired - kNewlyRetired + 2, drive::kMaxRetired}) {
        SCOPED_TRACE(carried);
        std::vector<drive::Node> nodes;
        nodes.push_back(
            drive::new_node(drive::NodeId::random(), envelope, {}, vault.session, 1'750'000'000'000));
        const auto old = many_ids(carried);
        nodes.back().body.retired = old;
        drive::retag(nodes.back(), vault.session);
        for (std::uint64_t i = 0; i < 10; ++i) {
            std::vector<drive::NodeId> parents{nodes.back().body.id};
            if (i == 0) {
                // A node that also joins a state retired long ago.
                parents.push_back(old.front());
            }
            nodes.push_back(drive::new_node(drive::NodeId::random(), envelope, parents, vault.session,
                                            1'750'000'000'001 + i));
        }
        const auto made = drive::cleanup::checkpoint(nodes, vault.session, clock, ids);
        ASSERT_TRUE(made.has_value()) << made.error();
        ASSERT_TRUE(made->has_value());
        const drive::cleanup::Checkpoint& checkpoint = **made;
        EXPECT_TRUE(checkpoint.is_new);
        EXPECT_EQ(checkpoint.retire.size(), kNewlyRetired);
        EXPECT_EQ(checkpoint.head.body.parents, std::vector<drive::NodeId>{nodes.back().body.id});
        EXPECT_TRUE(drive::validate_node(checkpoint.head).has_value());
        EXPECT_TRUE(drive::verify(checkpoint.head, vault.session).has_value());
        // The ids carried over first, in their order, less the oldest that had to go; then the newly
        // retired ones in byte order.
        const auto& retired = checkpoint.head.body.retired;
        ASSERT_EQ(retired.size(), drive::kMaxRetired);
        const std::size_t dropped = carried + kNewlyRetired - drive::kMaxRetired;
        std::vector<drive::NodeId> expected{old.front()};
        expected.insert(expected.end(), old.begin() + 1 + static_cast<std::ptrdiff_t>(dropped), old.end());
        std::vector<drive::NodeId> newly;
        for (const drive::Node* node : checkpoint.retire) {
            newly.push_back(node->body.id);
        }
        std::sort(newly.begin(), newly.end());
        expected.insert(expected.end(), newly.begin(), newly.end());
        EXPECT_EQ(retired, expected);
    }
}

} // namespace
