// Presence files met in odd states in the middle of the work: a report that grows while it is listed,
// a link where this device's own report belongs, and an identity file that cannot be looked at for a
// moment.

#include "app/src/drive/presence.h"
#include "app/src/messages/drive.h"
#include "tests/app/device.h"
#include "tests/app/drive_place.h"
#include "tests/support/platform/passing_files.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace drive = vesmar_app::drive;
namespace fs = std::filesystem;
using vesmar_core::Json;

// Another device rewrites the report `path` with more bytes just before this device opens it to read.
class GrowsWhenOpened final : public vesmar_app::platform::PassingFiles {
public:
    GrowsWhenOpened(vesmar_app::platform::FileSystem& real, fs::path path, std::size_t to)
        : PassingFiles(real), path_(std::move(path)), to_(to) {}

    int openat(int dir, const char* name, int flags, mode_t mode) override {
        if ((flags & O_ACCMODE) == O_RDONLY && path_.filename() == name && fs::file_size(path_) < to_) {
            fs::resize_file(path_, to_);
        }
        return real_.openat(dir, name, flags, mode);
    }

private:
    fs::path path_;
    std::size_t to_;
};

TEST(DrivePresence, AReportThatGrowsPastItsBoundWhileListedIsRefusedAlone) {
    vesmar_test::TempFolder temp;
    const fs::path data = temp.path() / drive::kDataFolder;
    fs::create_directories(data);
    const vesmar_test::KnownVault vault;
    const auto auth = drive::presence::credentials(vault.session);
    const std::uint64_t now = 1'800'000'000'000;
    const std::string growing = "1a2b3c4d-5e6f-4a7b-8c9d-000000000001";
    const std::string steady = "1a2b3c4d-5e6f-4a7b-8c9d-000000000002";
    for (const std::string& id : {growing, steady}) {
        vesmar_test::write_bytes(data / drive::presence::file_name(id),
                                 drive::presence::make(id, auth, now).compact());
    }
    GrowsWhenOpened files(vesmar_test::system_files(), data / drive::presence::file_name(growing),
                          drive::presence::kMaxPresenceBytes + 500);
    const auto listed = drive::presence::files(files, drive::connect_folder(temp.path()));
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->size(), 2u);
    for (const auto& file : *listed) {
        const auto body = drive::presence::parse(file.name, file.bytes, auth, now);
        if (file.name == drive::presence::file_name(growing)) {
            EXPECT_EQ(file.bytes.size(), drive::presence::kMaxPresenceBytes + 1);
            EXPECT_EQ(body.error(), drive::texts::kInvalidDeviceData);
        } else {
            EXPECT_TRUE(body.has_value()) << body.error();
        }
    }
}

// Where this device's report belongs, a link that leads nowhere is replaced by the report; a link that
// leads to a file is refused, and stays.
TEST(DrivePresence, ALinkThatLeadsNowhereGivesWayToThisDevicesReport) {
    vesmar_test::Place place;
    const std::string own = drive::presence::identity(place.app().drive_parts()).value();
    const fs::path report = place.nodes / drive::presence::file_name(own);
    fs::create_directories(place.nodes);
    fs::create_symlink(place.temp.path() / "nergens", report);
    const auto listed = drive::drive_devices(place.app().drive_parts(), place.key);
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->at("devices").size(), 1u);
    EXPECT_EQ(listed->at("devices").at(0).at("current"), true);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(report)));

    const fs::path elsewhere = place.temp.path() / "elders.txt";
    vesmar_test::write_bytes(elsewhere, "buiten");
    fs::remove(report);
    fs::create_symlink(elsewhere, report);
    place.device->clock.advance(std::chrono::minutes(3));
    const auto refused = drive::drive_devices(place.app().drive_parts(), place.key);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), drive::texts::kInvalidDeviceFile);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(report)));
    EXPECT_EQ(vesmar_test::read_bytes(elsewhere), "buiten");
}

// Every look at an open file fails while `failing` is set, as a disk's passing fault would.
class FailingLooks final : public vesmar_app::platform::PassingFiles {
public:
    using PassingFiles::PassingFiles;
    bool failing = false;

    int fstat(int fd, struct stat& info) override {
        if (failing) {
            errno = EIO;
            return -1;
        }
        return real_.fstat(fd, info);
    }
};

TEST(DrivePresence, AnIdentityThatCannotBeLookedAtForAMomentStaysTheDevicesOwn) {
    vesmar_test::TempFolder temp;
    FailingLooks files(vesmar_test::system_files());
    vesmar_test::Device device(temp.path(), files);
    const auto parts = device.app.drive_parts();
    const std::string own = drive::presence::identity(parts).value();
    files.failing = true;
    const auto unreadable = drive::presence::identity(parts);
    files.failing = false;
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error(), drive::texts::kDeviceDataUnreadable);
    EXPECT_EQ(drive::presence::identity(parts).value(), own);
}

} // namespace
