// Opening, reading and writing the program's own files when a name holds something else than a file
// of ours, and the privacy of the data folder.

#include "app/src/platform/data_folder.h"
#include "app/src/platform/plain_file.h"
#include "app/src/platform/read_file.h"
#include "app/src/platform/record_lock.h"
#include "app/src/record/stored_file.h"
#include "tests/app/device.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using vesmar_app::platform::FileError;
using vesmar_test::TempFolder;

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

enum class Kind { Pipe, LinkOutside, DanglingLink, Folder, Socket };

struct Odd {
    Kind kind;
    const char* name;
};

constexpr Odd kOdd[] = {
    {Kind::Pipe, "a pipe"},
    {Kind::LinkOutside, "a link to a file outside"},
    {Kind::DanglingLink, "a dangling link"},
    {Kind::Folder, "a folder"},
    {Kind::Socket, "a socket"},
};

// Puts the odd thing under `path`; `outside` is a folder beside the data folder that links point into.
void place(Kind kind, const std::filesystem::path& path, const std::filesystem::path& outside) {
    switch (kind) {
    case Kind::Pipe:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return;
    case Kind::LinkOutside:
        std::filesystem::create_symlink(outside / "target.txt", path);
        return;
    case Kind::DanglingLink:
        std::filesystem::create_symlink(outside / "absent.txt", path);
        return;
    case Kind::Folder:
        std::filesystem::create_directory(path);
        return;
    case Kind::Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.string().size(), sizeof(address.sun_path));
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        // The socket file stays after the descriptor is gone, with nobody accepting on it.
        ::close(fd);
        return;
    }
    }
}

// Every read and every write of a name that holds no regular file is refused at once (a pipe never
// blocks), and nothing outside the folder is read, changed or created.
TEST(PrivateFiles, WhatIsNoRegularFileIsNeverReadWrittenOrLocked) {
    for (const auto& odd : kOdd) {
        SCOPED_TRACE(odd.name);
        TempFolder folder;
        const auto outside = folder.path() / "outside";
        const auto data = folder.path() / "data";
        std::filesystem::create_directory(outside);
        std::filesystem::create_directory(data);
        write(outside / "target.txt", "outside content");
        const auto path = data / "vault.lock";
        place(odd.kind, path, outside);
        const auto before = std::filesystem::symlink_status(path).type();

        EXPECT_EQ(vesmar_app::platform::read_file(vesmar_test::system_files(), path, 1000).error(),
                  FileError::NotPlain);
        EXPECT_EQ(vesmar_app::platform::read_secret_file(vesmar_test::system_files(), path, 1000).error(),
                  FileError::NotPlain);
        EXPECT_EQ(vesmar_app::platform::open_plain_file(vesmar_test::system_files(), path, O_RDWR | O_CREAT)
                      .error(),
                  FileError::NotPlain);
        EXPECT_FALSE(
            vesmar_app::platform::write_in_place(vesmar_test::system_files(), path, std::string_view("nl")));
        EXPECT_FALSE(vesmar_app::platform::LockFile::open(vesmar_test::system_files(), path).has_value());

        EXPECT_EQ(read(outside / "target.txt"), "outside content");
        EXPECT_FALSE(std::filesystem::exists(outside / "absent.txt"));
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), before) << "left as it was";
    }
}

TEST(PrivateFiles, ReadsAWholeFileUpToItsBound) {
    TempFolder folder;
    const auto path = folder.path() / "interface-language.v1";
    EXPECT_EQ(vesmar_app::platform::read_file(vesmar_test::system_files(), path, 2).error(),
              FileError::Missing);
    EXPECT_EQ(vesmar_app::platform::read_file(vesmar_test::system_files(), folder.path() / "missing" / "x", 2)
                  .error(),
              FileError::Missing);
    write(path, "nl");
    EXPECT_EQ(vesmar_app::platform::read_file(vesmar_test::system_files(), path, 2).value(), "nl");
    const auto secret = vesmar_app::platform::read_secret_file(vesmar_test::system_files(), path, 2);
    ASSERT_TRUE(secret.has_value());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(secret->data()), secret->size()), "nl");
    write(path, "");
    EXPECT_EQ(vesmar_app::platform::read_file(vesmar_test::system_files(), path, 2).value(), "");
    write(path, "nl\n");
    EXPECT_EQ(vesmar_app::platform::read_file(vesmar_test::system_files(), path, 2).error(),
              FileError::TooLarge);
    EXPECT_EQ(vesmar_app::platform::read_file(vesmar_test::system_files(), path, 3).value(), "nl\n");

    // A file whose size says less than it holds (as a file that grows while it is read): it is read
    // past its size, and never past the bound.
    const std::filesystem::path growing = "/proc/self/status";
    ASSERT_EQ(std::filesystem::file_size(growing), 0u);
    const auto whole = vesmar_app::platform::read_file(vesmar_test::system_files(), growing, 1'000'000);
    ASSERT_TRUE(whole.has_value());
    ASSERT_GT(whole->size(), 100u);
    EXPECT_TRUE(whole->starts_with("Name:"));
    EXPECT_EQ(vesmar_app::platform::read_file(vesmar_test::system_files(), growing, 100).error(),
              FileError::Grew);
    EXPECT_EQ(vesmar_app::platform::read_secret_file(vesmar_test::system_files(), growing, 100).error(),
              FileError::Grew);
    EXPECT_EQ(vesmar_app::platform::read_secret_file(vesmar_test::system_files(), growing, 1'000'000)->size(),
              whole->size());
}

// Each way a stored file can fail answers the caller's own text for it; only a missing file answers
// "nothing stored", and a file that is read whole but refused by its reader answers "damaged".
TEST(PrivateFiles, AStoredFileAnswersTheCallersTextForEachFailure) {
    TempFolder folder;
    const auto path = folder.path() / "setting.json";
    std::filesystem::create_directory(folder.path() / "folder");
    write(folder.path() / "plain", "1");
    const vesmar_app::StoredFileTexts texts{
        .too_large = "too large", .unreadable = "unreadable", .damaged = "damaged", .metadata = "metadata"};
    // Digits only, so that a file can be read whole and still be refused.
    const auto digits = [](std::string_view text) -> std::expected<std::string, std::string> {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::unexpected("not digits");
        }
        return std::string(text);
    };
    struct Case {
        const char* name;
        std::optional<std::string> content; // written at `path` when present
        std::filesystem::path read;
        std::optional<std::string> stored; // the value read, when the read succeeds
        std::string_view failure;          // the text answered, when it fails
    };
    const Case cases[] = {
        {"missing", std::nullopt, path, std::nullopt, ""},
        {"within the bound", "1234", path, "1234", ""},
        {"past the bound", "12345", path, std::nullopt, "too large"},
        {"refused by its reader", "12a", path, std::nullopt, "damaged"},
        {"a folder", std::nullopt, folder.path() / "folder", std::nullopt, "unreadable"},
        {"below a file", std::nullopt, folder.path() / "plain" / "x", std::nullopt, "metadata"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        if (c.content) {
            write(path, *c.content);
        }
        const auto read = vesmar_app::read_stored_file(vesmar_test::system_files(), c.read, 4, texts, digits);
        if (c.failure.empty()) {
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(*read, c.stored);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), c.failure);
        }
    }
    // Without a text of its own, a metadata failure answers the unreadable text.
    auto without = texts;
    without.metadata = {};
    EXPECT_EQ(
        vesmar_app::read_stored_text(vesmar_test::system_files(), folder.path() / "plain" / "x", 4, without)
            .error(),
        "unreadable");
}

TEST(PrivateFiles, WritingInPlaceCreatesOrRewritesTheFileForTheUserAlone) {
    TempFolder folder;
    const auto path = folder.path() / "interface-language.v1";
    ASSERT_TRUE(
        vesmar_app::platform::write_in_place(vesmar_test::system_files(), path, std::string_view("nl")));
    EXPECT_EQ(read(path), "nl");
    EXPECT_EQ(mode_of(path), 0600u);
    write(path, "a longer earlier content");
    ASSERT_TRUE(
        vesmar_app::platform::write_in_place(vesmar_test::system_files(), path, std::string_view("en")));
    EXPECT_EQ(read(path), "en");
    EXPECT_FALSE(vesmar_app::platform::write_in_place(
        vesmar_test::system_files(), folder.path() / "missing" / "x", std::string_view("en")));
}

TEST(DataFolder, EveryFolderMadeIsPrivateAndAnOpenOneIsTightened) {
    TempFolder folder;
    // Whatever the process's mask allows, a new folder is the user's alone.
    const mode_t mask = ::umask(0);
    const auto nested = folder.path() / "share" / "nl.vesmar.desktop";
    const bool created = vesmar_app::platform::create_private_folder(nested);
    ::umask(mask);
    ASSERT_TRUE(created);
    EXPECT_EQ(mode_of(nested), 0700u);
    EXPECT_EQ(mode_of(nested.parent_path()), 0700u);

    for (const mode_t open : {0755u, 0777u, 0750u, 0701u}) {
        ASSERT_EQ(::chmod(nested.c_str(), open), 0);
        EXPECT_TRUE(vesmar_app::platform::tighten_private_folder(nested));
        EXPECT_EQ(mode_of(nested), 0700u) << std::oct << open;
    }
    // The user's own permissions are the user's business; only others lose theirs.
    ASSERT_EQ(::chmod(nested.c_str(), 0500), 0);
    EXPECT_TRUE(vesmar_app::platform::tighten_private_folder(nested));
    EXPECT_EQ(mode_of(nested), 0500u);

    // A folder not made yet is left to be made; a file under the name is no folder.
    const auto absent = folder.path() / "absent";
    EXPECT_TRUE(vesmar_app::platform::tighten_private_folder(absent));
    EXPECT_FALSE(std::filesystem::exists(absent));
    write(folder.path() / "file", "x");
    EXPECT_FALSE(vesmar_app::platform::tighten_private_folder(folder.path() / "file"));
}

TEST(DataFolder, TheProgramTightensItsFolderWhenItStarts) {
    TempFolder folder;
    const auto data = folder.path() / "nl.vesmar.desktop";
    std::filesystem::create_directory(data);
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
    vesmar_test::Device device(data);
    EXPECT_EQ(mode_of(data), 0700u);
}

} // namespace
