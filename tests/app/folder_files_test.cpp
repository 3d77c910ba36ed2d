// The directory-relative file work of the sync folder: only plain files are read, nothing follows a link
// or waits on a pipe, creating never replaces, removal re-checks the file it read, and a stamp is
// trusted only once its file's times lie a grain behind the file clock.

#include "app/src/platform/folder_files.h"
#include "tests/app/device.h"
#include "tests/app/drive_support.h"
#include "tests/support/platform/aged_files.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using vesmar_app::platform::Directory;
using vesmar_app::platform::FileError;

class FolderFiles : public ::testing::Test {
protected:
    vesmar_test::TempFolder temp;
    std::filesystem::path root = temp.path() / "map";
    void SetUp() override { std::filesystem::create_directory(root); }
    Directory dir() { return Directory::open(vesmar_test::system_files(), root).value(); }
};

TEST_F(FolderFiles, OnlyPlainFilesAreReadAndNeverBeyondTheBound) {
    vesmar_test::write_bytes(root / "plain", "12345");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(root / "plain", root / "link");
    std::filesystem::create_directory(root / "folder");
    const Directory d = dir();
    EXPECT_EQ(d.read_regular("plain", 5).value().bytes, "12345");
    struct Case {
        std::string name;
        std::size_t limit;
        FileError expected;
    };
    for (const Case& c : std::vector<Case>{{"plain", 4, FileError::TooLarge},
                                           {"fifo", 100, FileError::NotPlain},
                                           {"link", 100, FileError::NotPlain},
                                           {"folder", 100, FileError::NotPlain},
                                           {"absent", 100, FileError::Missing}}) {
        const auto read = d.read_regular(c.name, c.limit);
        ASSERT_FALSE(read.has_value()) << c.name;
        EXPECT_EQ(read.error(), c.expected) << c.name;
    }
    EXPECT_EQ(d.examine("link").value().kind, vesmar_app::platform::EntryKind::Link);
    EXPECT_EQ(d.examine("fifo").value().kind, vesmar_app::platform::EntryKind::Other);
}

TEST_F(FolderFiles, ADirectoryOpenedOnceCannotBeRedirectedByALink) {
    std::filesystem::create_symlink(root, temp.path() / "via-link");
    EXPECT_EQ(Directory::open(vesmar_test::system_files(), temp.path() / "via-link").error(),
              FileError::NotPlain);
    const Directory d = dir();
    std::filesystem::create_directory(temp.path() / "elsewhere");
    std::filesystem::create_directory_symlink(temp.path() / "elsewhere", root / "sub");
    EXPECT_EQ(d.open_child("sub").error(), FileError::NotPlain);
    EXPECT_EQ(d.make_child("sub").error(), FileError::NotPlain);

    // The folder swapped for a link after it was opened: writes still land in the folder opened.
    std::filesystem::rename(root, temp.path() / "moved");
    std::filesystem::create_directory_symlink(temp.path() / "elsewhere", root);
    EXPECT_TRUE(d.create_new("file", "x"));
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "moved" / "file"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "elsewhere" / "file"));
}

TEST_F(FolderFiles, CreatingNeverReplacesAndLeavesNoTemporaryFile) {
    const Directory d = dir();
    EXPECT_TRUE(d.create_new("node", "first"));
    EXPECT_EQ(d.create_new("node", "second").error(), FileError::Exists);
    EXPECT_EQ(vesmar_test::read_bytes(root / "node"), "first");
    std::filesystem::create_symlink(root / "nowhere", root / "dangling");
    EXPECT_EQ(d.create_new("dangling", "x").error(), FileError::Exists);
    EXPECT_FALSE(std::filesystem::exists(root / "nowhere"));
    const auto names = d.list().value();
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return vesmar_app::platform::is_temporary_name(n); }),
              0);
    EXPECT_TRUE(d.replace("own", "one"));
    EXPECT_TRUE(d.replace("own", "two"));
    EXPECT_EQ(vesmar_test::read_bytes(root / "own"), "two");
    std::filesystem::create_symlink(root / "node", root / "own-link");
    EXPECT_TRUE(d.replace("own-link", "three"));
    EXPECT_EQ(vesmar_test::read_bytes(root / "node"), "first");
}

// Another device's write in flight has a fresh temporary file in the same folder: only one that has stood
// unchanged for an hour is a leftover of a writer that was ended. The hour is told by the file system's
// own stamps: a cloud drive may hand a file over with the modification time of the writer's clock, hours
// behind this computer's, but its status changes when it arrives here.
TEST_F(FolderFiles, OnlyTemporaryFilesLeftForAnHourAreRemoved) {
    vesmar_app::platform::AgedFiles files(vesmar_test::system_files());
    const std::string left = ".vesmar-3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f.tmp";
    const std::string in_flight = ".vesmar-6a0d1c5e-2b3f-4a7c-8d9e-0f1a2b3c4d5e.tmp";
    const std::string nearly = ".vesmar-0b1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e.tmp";
    const std::string handed_over = ".vesmar-7e8f9a0b-1c2d-4e3f-8a4b-5c6d7e8f9a0b.tmp";
    for (const std::string& name : {left, in_flight, nearly, handed_over, std::string(".vesmar-notours.tmp"),
                                    std::string("vesmar-x.tmp")}) {
        vesmar_test::write_bytes(root / name, "bytes");
    }
    files.age(root / left, std::chrono::minutes(61));
    files.age(root / nearly, std::chrono::minutes(59));
    files.age(root / ".vesmar-notours.tmp", std::chrono::hours(5));
    files.age(root / "vesmar-x.tmp", std::chrono::hours(5));
    const auto written =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(2));
    const timespec times[2] = {{.tv_sec = written, .tv_nsec = 0}, {.tv_sec = written, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / handed_over).c_str(), times, 0), 0);
    Directory::open(files, root).value().remove_stale_temporaries();
    EXPECT_FALSE(std::filesystem::exists(root / left));
    for (const std::string& kept :
         {in_flight, nearly, handed_over, std::string(".vesmar-notours.tmp"), std::string("vesmar-x.tmp")}) {
        EXPECT_TRUE(std::filesystem::exists(root / kept)) << kept;
    }
}

// A folder kept by a file system whose clock runs two hours behind this computer's (a network share)
// stamps a file written there just now two hours back, and the folder itself with it.
TEST_F(FolderFiles, AFolderWhoseClockRunsBehindKeepsTheTemporaryFilesInFlight) {
    vesmar_app::platform::AgedFiles files(vesmar_test::system_files());
    const std::string left = ".vesmar-3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f.tmp";
    const std::string in_flight = ".vesmar-6a0d1c5e-2b3f-4a7c-8d9e-0f1a2b3c4d5e.tmp";
    vesmar_test::write_bytes(root / left, "bytes");
    vesmar_test::write_bytes(root / in_flight, "bytes");
    files.age_all(std::chrono::hours(2));
    files.age(root / left, std::chrono::minutes(61));
    Directory::open(files, root).value().remove_stale_temporaries();
    EXPECT_FALSE(std::filesystem::exists(root / left));
    EXPECT_TRUE(std::filesystem::exists(root / in_flight));
}

TEST_F(FolderFiles, RemovalReChecksTheFileItRead) {
    const Directory d = dir();
    vesmar_test::write_bytes(root / "node", "bytes");
    const auto read = d.read_regular("node", 100).value();
    // Rewritten by its owner with bytes of the same length: another modification time.
    vesmar_test::write_bytes(root / "node", "BYTES");
    const timeval later[2] = {{.tv_sec = 2'000'000'000, .tv_usec = 0},
                              {.tv_sec = 2'000'000'000, .tv_usec = 0}};
    ASSERT_EQ(::utimes((root / "node").c_str(), later), 0);
    EXPECT_EQ(d.remove_exact("node", read.identity).error(), FileError::Changed);
    EXPECT_TRUE(std::filesystem::exists(root / "node"));
    const auto again = d.read_regular("node", 100).value();
    EXPECT_TRUE(d.remove_exact("node", again.identity));
    EXPECT_FALSE(std::filesystem::exists(root / "node"));
    EXPECT_EQ(d.remove_exact("node", again.identity).error(), FileError::Changed);
}

// `since` is a reading of the file clock taken before the stamp.
TEST(FileStamps, SettledOnlyWithBothTimesAWholeGrainBehindTheClock) {
    using vesmar_app::platform::FileStamp;
    const auto stamp = [](timespec modified, timespec changed) {
        FileStamp out;
        out.identity.modified = modified;
        out.changed = changed;
        return out;
    };
    const timespec since{.tv_sec = 1'000'000, .tv_nsec = 500'000'000};
    const timespec grain_before{.tv_sec = 999'998, .tv_nsec = 500'000'000};
    const timespec just_inside{.tv_sec = 999'998, .tv_nsec = 500'000'001};
    const timespec whole_second{.tv_sec = 999'998, .tv_nsec = 0};
    const timespec long_ago{.tv_sec = 1'000, .tv_nsec = 0};
    const timespec ahead{.tv_sec = 2'000'000, .tv_nsec = 0};
    const struct {
        const char* name;
        FileStamp stamp;
        bool settled;
    } cases[] = {
        {"both long ago", stamp(long_ago, long_ago), true},
        {"changed exactly a grain before", stamp(long_ago, grain_before), true},
        {"changed a nanosecond later", stamp(long_ago, just_inside), false},
        {"modified a nanosecond later", stamp(just_inside, long_ago), false},
        {"a whole second two seconds back", stamp(whole_second, whole_second), true},
        {"modified ahead of the clock", stamp(ahead, long_ago), false},
        {"changed ahead of the clock", stamp(long_ago, ahead), false},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(one.stamp.settled(since), one.settled) << one.name;
    }
}

// The system's file clock is the one files are stamped with: a file written just after it was read is
// not settled by that reading (its change time lies less than a grain before it, or after it), nor
// stamped by a clock of another origin (the change lies within a minute of the reading, for a loaded
// machine that stalls the writer).
TEST_F(FolderFiles, TheFileClockIsTheOneFilesAreStampedWith) {
    const timespec since = vesmar_test::system_files().file_clock();
    vesmar_test::write_bytes(root / "node", "bytes");
    const auto entry = dir().examine("node").value();
    EXPECT_FALSE(entry.stamp.settled(since));
    EXPECT_LE(entry.stamp.changed.tv_sec, since.tv_sec + 60);
}

} // namespace
