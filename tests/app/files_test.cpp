// The atomic JSON writer, the file replacement under it, and the record lock.

#include "app/src/platform/file_replace.h"
#include "app/src/platform/record_lock.h"
#include "app/src/record/atomic_json.h"
#include "tests/app/device.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using vesmar_app::atomic_json;
using vesmar_app::atomic_json_text;
using vesmar_core::Json;
using vesmar_test::TempFolder;

// Written out here instead of taken from the program, so a changed wording there makes the
// comparisons below fail.
constexpr std::string_view kSaveFailed = "Opslaan is mislukt.";
constexpr std::string_view kTooLarge = "De lokale reservekopieën nemen te veel ruimte in.";

// Binary mode keeps the exact bytes. A file that cannot be opened reads as an empty string, just
// like an empty file, so callers compare with text that is not empty.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A directory iterator returns entries in no fixed order, so the names are sorted before they are
// compared with a literal list. Dot files are included, which is how a leftover temporary file
// shows up.
std::vector<std::string> names(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(AtomicJson, WritesCompactTextWithoutNewline) {
    TempFolder folder;
    const auto target = folder.path() / "service-icons-setting.json";
    Json value = Json::object();
    value["enabled"] = true;
    ASSERT_TRUE(atomic_json(vesmar_test::system_files(), target, value));
    EXPECT_EQ(read(target), R"({"enabled":true})");
    // 1 brace, 9 for the quoted name, 1 colon, 4 for true and 1 brace make 16 bytes, which leaves
    // no room for spaces or a final newline.
    EXPECT_EQ(read(target).size(), 16u);

    const auto identity = folder.path() / "device-identity.json";
    // The quote, the backslash and the newline must come out escaped, while the slash and the é
    // stay as they are, the é as its UTF-8 bytes.
    ASSERT_TRUE(atomic_json(vesmar_test::system_files(), identity, Json("a\"b\\c\n/é")));
    EXPECT_EQ(read(identity), "\"a\\\"b\\\\c\\n/é\"");

    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(names(folder.path()),
              (std::vector<std::string>{"device-identity.json", "service-icons-setting.json"}));
}

TEST(AtomicJson, ReplacesInOneStepAndLeavesOtherFilesAlone) {
    TempFolder folder;
    const auto target = folder.path() / "vault.json";
    ASSERT_TRUE(atomic_json_text(vesmar_test::system_files(), target, "[1]"));
    // A reader that holds the old file open keeps reading the complete old text.
    std::ifstream old_reader(target, std::ios::binary);
    // A file that looks like a temporary file of another target is none of this writer's business.
    std::ofstream(folder.path() / ".other.json.0123456789abcdef.tmp") << "x";
    // Ends in .tmp and contains the target's name, but lacks the leading dot and the hex part, so
    // a clean-up that matched too loosely would delete it.
    std::ofstream(folder.path() / "vault.json.tmp") << "keep";
    ASSERT_TRUE(atomic_json_text(vesmar_test::system_files(), target, "[2,3]"));
    EXPECT_EQ(read(target), "[2,3]");
    std::stringstream old_text;
    // Nothing was read through this stream before the replacement, so the text comes from the old
    // file itself and not from a buffer. Had the writer overwritten the file in place, this would
    // give [2,3].
    old_text << old_reader.rdbuf();
    EXPECT_EQ(old_text.str(), "[1]");
    EXPECT_EQ(read(folder.path() / "vault.json.tmp"), "keep");
    EXPECT_EQ(names(folder.path()),
              (std::vector<std::string>{".other.json.0123456789abcdef.tmp", "vault.json", "vault.json.tmp"}));
}

TEST(AtomicJson, SizeLimitIsCheckedBeforeTheDiskIsTouched) {
    TempFolder folder;
    const auto target = folder.path() / "vault.json";
    // With its first and last space turned into quotes this is one JSON string of exactly
    // 64,000,000 bytes, quotes included: the largest size that is still accepted.
    std::string text(64'000'000, ' ');
    text.front() = '"';
    text.back() = '"';
    ASSERT_TRUE(atomic_json_text(vesmar_test::system_files(), target, text));
    EXPECT_EQ(std::filesystem::file_size(target), 64'000'000u);

    // A space after the closing quote is still valid JSON, so at 64,000,001 bytes only the size
    // can be the reason for the refusal.
    text.push_back(' ');
    auto refused = atomic_json_text(vesmar_test::system_files(), target, text);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kTooLarge);
    EXPECT_EQ(std::filesystem::file_size(target), 64'000'000u);
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"vault.json"});
}

TEST(AtomicJson, FailuresLeaveTheTargetAndNoTemporaryFile) {
    TempFolder folder;
    // No folder, no file name, a folder that does not exist.
    for (const std::filesystem::path& target : {std::filesystem::path("vault.json"), folder.path() / "",
                                                folder.path() / "missing" / "vault.json"}) {
        auto failed = atomic_json_text(vesmar_test::system_files(), target, "{}");
        ASSERT_FALSE(failed) << target;
        EXPECT_EQ(failed.error(), kSaveFailed);
    }
    // The rename fails: the target is a folder.
    const auto blocked = folder.path() / "blocked.json";
    // This fails only at the last step, when the temporary file has already been written, so the
    // listing at the end of the test also proves that it was removed again.
    std::filesystem::create_directory(blocked);
    auto failed = atomic_json_text(vesmar_test::system_files(), blocked, "{}");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), kSaveFailed);
    // The value cannot be serialised (a text that is not UTF-8).
    failed = atomic_json(vesmar_test::system_files(), folder.path() / "bad.json", Json(std::string("\xff")));
    // The byte 0xFF occurs in no valid UTF-8 text. The failure must come back as an error value,
    // and the listing below shows that no bad.json was made.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), kSaveFailed);
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"blocked.json"});
}

// A full disk, played with the file-size limit in a child process: the write fails part-way.
TEST(AtomicJson, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempFolder folder;
    const auto target = folder.path() / "vault.json";
    ASSERT_TRUE(atomic_json_text(vesmar_test::system_files(), target, "\"old\""));
    // The size limit applies to a whole process, so it is set in a child and the test process
    // keeps its own limits.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills the process that exceeds the limit. Ignored, it lets the
        // write return an error that the writer has to handle.
        signal(SIGXFSZ, SIG_IGN);
        // The text is 100,002 bytes with its quotes, so at most the first 4096 can reach the file
        // before the write fails.
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string big = "\"" + std::string(100'000, 'x') + "\"";
        auto result = atomic_json_text(vesmar_test::system_files(), target, big);
        // The exit code is the child's only report: 0 means that the write failed with the
        // expected text. _exit runs no destructors or exit handlers, so the child's copies of the
        // parent's objects do nothing while the parent still uses the folder.
        _exit(!result && result.error() == kSaveFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read(target), "\"old\"");
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"vault.json"});
}

TEST(AtomicJson, ATemporaryFileLeftByADeadWriterGoesWithTheNextWrite) {
    TempFolder folder;
    const auto target = folder.path() / "vault.json";
    // The content is complete JSON on purpose: it must still be dropped, not taken over as the
    // target. The stream closes at the end of this statement, so nobody holds the file.
    std::ofstream(folder.path() / ".vault.json.00112233445566ff.tmp") << "{\"complete\":1}";
    ASSERT_TRUE(atomic_json_text(vesmar_test::system_files(), target, "{}"));
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"vault.json"});
}

// Another process writing the same target holds a lock on its temporary file until the rename: that
// file is not abandoned, however it looks, and only goes once nobody holds it.
TEST(AtomicJson, ATemporaryFileStillHeldByItsWriterIsLeftAlone) {
    TempFolder folder;
    const auto target = folder.path() / "service-icons-setting.json";
    const auto temp = folder.path() / ".service-icons-setting.json.0123456789abcdef.tmp";
    std::ofstream(temp) << "{\"enabled\":fal";
    // A flock lock belongs to the open file description, so this separate open conflicts with the
    // writer's own attempt even within one process, and no child is needed to play the other
    // writer.
    const int writer = open(temp.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    ASSERT_TRUE(atomic_json_text(vesmar_test::system_files(), target, "{}"));
    EXPECT_EQ(names(folder.path()),
              (std::vector<std::string>{".service-icons-setting.json.0123456789abcdef.tmp",
                                        "service-icons-setting.json"}));
    // Closing the only descriptor of this description drops its lock, so the next write finds the
    // file abandoned and removes it.
    close(writer);
    ASSERT_TRUE(atomic_json_text(vesmar_test::system_files(), target, "{}"));
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"service-icons-setting.json"});
}

// Two writers of one target in two processes: the clean-up of each never takes the other's
// temporary file, so every write succeeds.
TEST(AtomicJson, TwoProcessesWritingOneTargetBothAlwaysSucceed) {
    TempFolder folder;
    const auto target = folder.path() / "service-icons-setting.json";
    constexpr int kWrites = 1500;
    // Counts the failures instead of asserting, because the child can report only through its exit
    // code.
    const auto writes = [&](std::string_view text) {
        int failed = 0;
        for (int i = 0; i < kWrites; ++i) {
            failed += atomic_json_text(vesmar_test::system_files(), target, text) ? 0 : 1;
        }
        return failed;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(writes("{\"enabled\":false}") == 0 ? 0 : 1);
    }
    EXPECT_EQ(writes("{\"enabled\":true}"), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process's writes";
    // Read after the child has ended, so no write is under way. Whichever rename came last decides
    // the text; a mixture of both would mean that a write was not whole.
    const auto last = read(target);
    EXPECT_TRUE(last == "{\"enabled\":true}" || last == "{\"enabled\":false}") << last;
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"service-icons-setting.json"});
}

TEST(FileReplace, CreatingNeverReplaces) {
    TempFolder folder;
    const auto target = folder.path() / "vesmar-node.sync";
    auto& files = vesmar_test::system_files();
    EXPECT_TRUE(vesmar_app::platform::create_new_file(files, target, std::string_view("first")));
    EXPECT_EQ(vesmar_app::platform::create_new_file(files, target, std::string_view("second")).error(),
              vesmar_app::platform::FileError::Exists);
    EXPECT_EQ(read(target), "first");
    // The refused second write must not leave its temporary file behind either.
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"vesmar-node.sync"});
}

// Whether another open file description could take the lock right now.
bool lockable_elsewhere(const std::filesystem::path& path) {
    // Opening anew gives a separate file description, which flock treats as another holder even in
    // this process. Without O_CREAT a missing file counts as not lockable, so a true answer also
    // proves that the file exists.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // LOCK_NB makes a held lock an immediate refusal; without it the check would wait for a holder
    // that may be its own caller.
    const bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Also gives up the lock if it was just taken, so the check leaves the file as free as it
    // found it.
    close(fd);
    return taken;
}

TEST(RecordLock, ExcludesASecondHolderInThisProcessAndInAnother) {
    TempFolder folder;
    const auto path = folder.path() / "vault.lock";
    {
        auto lock = vesmar_app::platform::LockFile::open(vesmar_test::system_files(), path);
        ASSERT_TRUE(lock);
        ASSERT_TRUE(lock->lock());
        EXPECT_FALSE(lockable_elsewhere(path)) << "a second holder in the same process";

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The inherited descriptor shares the holder's lock, so open the file anew.
            _exit(lockable_elsewhere(path) ? 1 : 0);
        }
        int status = 0;
        // The child is gone before the scope ends, so its inherited copy of the descriptor cannot
        // keep the lock alive into the check after the scope.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a holder in another process";
    }
    EXPECT_TRUE(lockable_elsewhere(path)) << "dropping the lock file releases it";
    // The lock file stays behind after the release, and it stays empty: the lock lies on the file,
    // not in its content.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(RecordLock, AWaiterGetsTheLockWhenTheHolderLetsGo) {
    TempFolder folder;
    const auto path = folder.path() / "vault.lock";
    auto holder = vesmar_app::platform::LockFile::open(vesmar_test::system_files(), path);
    ASSERT_TRUE(holder && holder->lock());
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        auto lock = vesmar_app::platform::LockFile::open(vesmar_test::system_files(), path);
        // A failed ASSERT here leaves only the lambda; acquired then stays false and the last
        // check of the test fails too.
        ASSERT_TRUE(lock && lock->lock());
        acquired = true;
        EXPECT_FALSE(lockable_elsewhere(path));
    });
    // Holds however far the waiter has come: not started, opening the file or blocked in lock(). A
    // true value would mean two holders at once.
    EXPECT_FALSE(acquired.load());
    {
        // Dropped here: closing the file lets the waiter in.
        const auto released = std::move(*holder);
    }
    // Must come after the holder is dropped: joined earlier, this thread would wait for the waiter
    // while the waiter waits for the lock held here.
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

} // namespace
