// Moving node and presence files from the chosen folder into its data subfolder, and removing a file
// only while its bytes are exactly the expected ones: what moves, what stays, and what is refused.

#include "app/src/drive/sync_folder.h"
#include "app/src/messages/drive.h"
#include "tests/app/device.h"
#include "tests/app/drive_support.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>

namespace {

namespace drive = vesmar_app::drive;
namespace fs = std::filesystem;

// Both names are spelled in lower case, and that matters: the case table further down plants the
// node name in capitals and expects it to stay where it is.
constexpr std::string_view kNode = "vesmar-0f8e2a34-5b6c-4d7e-8f90-a1b2c3d4e5f6.sync";
constexpr std::string_view kDevice = "vesmar-device-1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d.device";

// What a directory holds: a file as its bytes, anything else as "<link>", "<fifo>" or "<dir>".
using Listing = std::map<std::string, std::string>;

// A directory that does not exist gives an empty listing, just as an empty one does, so an
// expected `{}` for the data subfolder holds whether or not it was made. Without the early return
// the iterator would throw.
Listing listing(const fs::path& dir) {
    Listing found;
    if (!fs::exists(fs::symlink_status(dir))) {
        return found;
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        // The entry itself is examined, not what it points to. The kind has to be settled before
        // any read: a link would yield its target's bytes, and opening a pipe that nobody writes
        // to would block the test.
        const auto status = fs::symlink_status(entry.path());
        if (fs::is_symlink(status)) {
            found[name] = "<link>";
        } else if (fs::is_fifo(status)) {
            found[name] = "<fifo>";
        } else if (fs::is_directory(status)) {
            found[name] = "<dir>";
        } else {
            found[name] = vesmar_test::read_bytes(entry.path());
        }
    }
    return found;
}

// The members build on one another in this order: `root` needs `temp`, and `data` needs `root`.
struct Organize : ::testing::Test {
    vesmar_test::TempFolder temp;
    fs::path root = temp.path() / "Gedeeld";
    fs::path data = root / drive::kDataFolder;
    // Lies beside `root`, so it outlives the clearing of `root` between cases. Planted links lead
    // here, which makes its bytes show whether a link was written through.
    fs::path outside = temp.path() / "elders.txt";

    // The data subfolder is deliberately not made here: `plant` makes it when a case needs it, and
    // one test puts a plain file under its name.
    void SetUp() override {
        fs::create_directories(root);
        vesmar_test::write_bytes(outside, "buiten");
    }

    // Plants "<link>", "<fifo>" and "<dir>" as what they name, anything else as a file.
    void plant(const fs::path& dir, std::string_view name, const std::string& what) {
        fs::create_directories(dir);
        const auto path = dir / name;
        if (what == "<link>") {
            fs::create_symlink(outside, path);
        } else if (what == "<fifo>") {
            // A failed assertion leaves only this helper; the test that called it runs on and is
            // marked as failed.
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else if (what == "<dir>") {
            fs::create_directory(path);
        } else {
            vesmar_test::write_bytes(path, what);
        }
    }
};

TEST_F(Organize, FilesMoveIntoTheDataSubfolderUnlessSomethingStandsInTheWay) {
    // Success is written as an empty text, so one comparison covers both outcomes: a finished move
    // gives "", a refusal gives its error text.
    const std::string ok;
    const std::string failure(drive::texts::kFailure);
    struct Case {
        std::string name;
        Listing root_before, data_before;
        std::string expected;
        Listing root_after, data_after;
    };
    const std::string node(kNode), device(kDevice);
    // In each refused case the listings after equal those before: a refusal may not leave a file
    // half moved. The last case is one byte past the largest node.
    const std::vector<Case> cases = {
        {"a node moves", {{node, "a"}}, {}, ok, {}, {{node, "a"}}},
        {"a presence file moves", {{device, "p"}}, {}, ok, {}, {{device, "p"}}},
        {"an identical copy already there", {{node, "a"}}, {{node, "a"}}, ok, {}, {{node, "a"}}},
        {"a different copy there: both stay", {{node, "a"}}, {{node, "b"}}, ok, {{node, "a"}}, {{node, "b"}}},
        {"other names stay where they are",
         {{"notes.txt", "n"},
          {"VESMAR-0F8E2A34-5B6C-4D7E-8F90-A1B2C3D4E5F6.SYNC", "x"},
          {".vesmar-x.tmp", "t"}},
         {},
         ok,
         {{"notes.txt", "n"},
          {"VESMAR-0F8E2A34-5B6C-4D7E-8F90-A1B2C3D4E5F6.SYNC", "x"},
          {".vesmar-x.tmp", "t"}},
         {}},
        {"a link named like a node", {{node, "<link>"}}, {}, failure, {{node, "<link>"}}, {}},
        {"a pipe named like a presence file", {{device, "<fifo>"}}, {}, failure, {{device, "<fifo>"}}, {}},
        {"a directory named like a node", {{node, "<dir>"}}, {}, failure, {{node, "<dir>"}}, {}},
        {"a link where the copy would go",
         {{node, "a"}},
         {{node, "<link>"}},
         failure,
         {{node, "a"}},
         {{node, "<link>"}}},
        {"a directory where the copy would go",
         {{node, "a"}},
         {{node, "<dir>"}},
         failure,
         {{node, "a"}},
         {{node, "<dir>"}}},
        {"a file larger than a node may be",
         {{node, std::string(drive::kMaxNodeBytes + 1, 'x')}},
         {},
         failure,
         {{node, std::string(drive::kMaxNodeBytes + 1, 'x')}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the data subfolder along, as it lies inside `root`. Links are removed without
        // being followed.
        fs::remove_all(root);
        fs::create_directories(root);
        for (const auto& [name, what] : c.root_before) {
            plant(root, name, what);
        }
        for (const auto& [name, what] : c.data_before) {
            plant(data, name, what);
        }
        const auto done = drive::organize(vesmar_test::system_files(), drive::connect_folder(root));
        EXPECT_EQ(done ? ok : done.error(), c.expected);
        Listing root_after = listing(root);
        // Once made, the subfolder shows up in the listing of `root` as "<dir>"; the cases
        // describe it separately. Erasing a name that is absent does nothing.
        root_after.erase(std::string(drive::kDataFolder));
        EXPECT_EQ(root_after, c.root_after);
        EXPECT_EQ(listing(data), c.data_after);
        EXPECT_EQ(vesmar_test::read_bytes(outside), "buiten");
    }
}

TEST_F(Organize, AFolderRecordWithoutAPathOrAFileInPlaceOfTheSubfolder) {
    drive::Folder unchosen = drive::connect_folder(root);
    unchosen.path.reset();
    EXPECT_EQ(drive::organize(vesmar_test::system_files(), unchosen).error(), drive::texts::kChooseMapAgain);
    plant(root, kNode, "a");
    // Works because nothing has been planted in `data` yet, so its name is still free for a plain
    // file.
    vesmar_test::write_bytes(data, "geen map");
    EXPECT_EQ(drive::organize(vesmar_test::system_files(), drive::connect_folder(root)).error(),
              drive::texts::kDataFolderNotMade);
    EXPECT_EQ(vesmar_test::read_bytes(root / kNode), "a");
}

// Success does not mean that something was removed: other bytes and an absent file answer the
// same. The listings after each call tell the difference.
TEST_F(Organize, ExactRemovalTakesOnlyCopiesWithTheExpectedBytes) {
    const auto folder = drive::connect_folder(root);
    plant(root, kNode, "bytes");
    plant(data, kNode, "bytes");
    plant(data, kDevice, "report");
    // As long as "bytes" and different only in its last letter, so comparing sizes or a beginning
    // would not be enough.
    EXPECT_TRUE(drive::cleanup::remove_exact(vesmar_test::system_files(), folder, kNode, "bytez"));
    EXPECT_EQ(listing(root).count(std::string(kNode)), 1u);
    EXPECT_EQ(listing(data).count(std::string(kNode)), 1u);
    // One call clears the copy in the chosen folder and the one in the data subfolder.
    EXPECT_TRUE(drive::cleanup::remove_exact(vesmar_test::system_files(), folder, kNode, "bytes"));
    EXPECT_EQ(listing(root).count(std::string(kNode)), 0u);
    EXPECT_EQ(listing(data).count(std::string(kNode)), 0u);
    EXPECT_TRUE(drive::cleanup::remove_exact(vesmar_test::system_files(), folder, kNode, "bytes"))
        << "nothing left to remove";
    // No file of this name exists, yet the answer differs from the call above, where a node's name
    // was absent too: the name itself is refused.
    EXPECT_EQ(
        drive::cleanup::remove_exact(vesmar_test::system_files(), folder, "notes.txt", "report").error(),
        drive::texts::kFailure);
    // The copy in the data subfolder matches exactly, but the pipe in the chosen folder makes the
    // whole call fail, and the matching copy has to survive that.
    plant(root, kDevice, "<fifo>");
    EXPECT_EQ(drive::cleanup::remove_exact(vesmar_test::system_files(), folder, kDevice, "report").error(),
              drive::texts::kFailure);
    EXPECT_EQ(listing(data).at(std::string(kDevice)), "report");
}

// A link under the name that leads nowhere is no file to remove; one that leads somewhere is refused,
// and neither link is touched.
TEST_F(Organize, ExactRemovalPassesOverALinkThatLeadsNowhere) {
    const auto folder = drive::connect_folder(root);
    fs::create_directories(data);
    // Made by hand because `plant` only makes links to `outside`, which exists; "nergens" is never
    // created.
    fs::create_symlink(temp.path() / "nergens", data / kNode);
    EXPECT_TRUE(drive::cleanup::remove_exact(vesmar_test::system_files(), folder, kNode, "bytes"));
    plant(root, kNode, "<link>");
    // The expected bytes are those of `outside`, so following the link would find a match; the
    // failure shows that the link itself is refused.
    EXPECT_EQ(drive::cleanup::remove_exact(vesmar_test::system_files(), folder, kNode, "buiten").error(),
              drive::texts::kFailure);
    EXPECT_EQ(listing(root).at(std::string(kNode)), "<link>");
    EXPECT_EQ(listing(data).at(std::string(kNode)), "<link>");
}

} // namespace
