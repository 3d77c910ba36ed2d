// The file dialogs of transfers on the fake dialogs: the request and reply shapes, the filters, the
// size limits in both directions, atomic saving and what reading refuses.
#include "app/src/transfers/dialog.h"
#include "tests/support/file_bytes.h"
#include "tests/support/platform/file_dialogs_fake.h"
#include "vesmar-core/src/formats/base64.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vesmar_app::platform::DialogRequest;
using vesmar_app::platform::FakeFileDialogs;
using vesmar_app::transfers::dialog;
using vesmar_app::transfers::kMaxDialogFileBytes;
using vesmar_core::Json;

std::string base64(const std::string& bytes) {
    return vesmar_core::encode_base64(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string contents(const fs::path& path) {
    return vesmar_test::file_bytes(path);
}

// Only the dialogs are fake; the files are really written and read in a folder of the test's own.
// Each request is recorded in opened, so a test can see what was asked and whether a dialog
// appeared at all.
class DialogTest : public testing::Test {
protected:
    void SetUp() override {
        // Process number and test name keep tests that run at the same time apart. The folder is
        // removed first in case an earlier run left one under the same name.
        folder = fs::temp_directory_path() / ("vesmar-dialog-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        dialogs.on_open([this](const DialogRequest& request) { opened.push_back(request); });
    }
    void TearDown() override { fs::remove_all(folder); }

    vesmar_app::platform::SystemFiles files;

    // Queues one answer for one dialog; no path means that the user cancelled. Tests that expect a
    // refusal before any dialog call dialog directly, so that no unused answer is left for the
    // next request.
    vesmar_core::Result<Json> run(const Json& request, std::optional<fs::path> answer) {
        dialogs.queue_answer(std::move(answer));
        return dialog(dialogs, files, request);
    }

    // Name and content are JSON values rather than strings, so that tests can pass wrong types.
    static Json save(Json name, Json content) {
        Json request = Json::object();
        request["operation"] = "save";
        request["kind"] = "backup";
        request["name"] = std::move(name);
        request["content"] = std::move(content);
        return request;
    }

    static Json read() {
        Json request = Json::object();
        request["operation"] = "read";
        return request;
    }

    void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    FakeFileDialogs dialogs;
    std::vector<DialogRequest> opened;
    fs::path folder;
};

TEST_F(DialogTest, OneFilterByKindAndTheOperationThatReads) {
    struct Case {
        Json kind;
        std::string name;
        std::vector<std::string> patterns;
    };
    // Only the exact texts "excel" and "image" choose their own filter. Another case, an empty
    // text or a number falls back to the backup filter without an error.
    const std::vector<Case> cases = {
        {"backup", "Vesmar-back-up", {"*.json"}},
        {"", "Vesmar-back-up", {"*.json"}},
        {7, "Vesmar-back-up", {"*.json"}},
        {"Excel", "Vesmar-back-up", {"*.json"}},
        {"excel", "Excel", {"*.xlsx"}},
        {"image", "Afbeeldingen", {"*.png", "*.jpg", "*.jpeg", "*.webp"}},
    };
    for (const Case& c : cases) {
        Json request = read();
        request["kind"] = c.kind;
        // Cancelling is a normal reply, not an error, and the request is still recorded. That
        // makes opened.back() the request of this very round.
        ASSERT_EQ(run(request, std::nullopt), Json::parse(R"({"cancelled":true})"));
        ASSERT_EQ(opened.back().filters.size(), 1U);
        EXPECT_EQ(opened.back().filters[0].name, c.name) << c.kind.dump();
        EXPECT_EQ(opened.back().filters[0].patterns, c.patterns);
    }
    // Anything but the exact text "save" reads, the file name and content of a save notwithstanding.
    for (Json operation : {Json("SAVE"), Json(1), Json(nullptr), Json("read")}) {
        // The request is a complete save except for its operation, so the operation alone decides
        // which dialog opens.
        Json request = save("x.json", base64("x"));
        request["operation"] = operation;
        ASSERT_TRUE(run(request, std::nullopt).has_value());
        EXPECT_EQ(opened.back().kind, DialogRequest::Kind::OpenFile);
    }
    // Neither operation nor kind is required.
    EXPECT_EQ(run(Json::object(), std::nullopt), Json::parse(R"({"cancelled":true})"));
}

TEST_F(DialogTest, SavingChecksTheNameFirstAndTheContentOnlyWhenAPathWasChosen) {
    const fs::path target = folder / "backup.json";
    for (Json name : {Json(12), Json(nullptr), Json::array()}) {
        Json request = save(name, base64("x"));
        EXPECT_EQ(dialog(dialogs, files, request).error(), "Ongeldige bestandsnaam.");
    }
    // A missing name is refused in the same way as one of the wrong type.
    Json unnamed = save("", "");
    unnamed.erase("name");
    EXPECT_EQ(dialog(dialogs, files, unnamed).error(), "Ongeldige bestandsnaam.");
    // None of the refusals above showed a dialog, so the user is never asked for a path that
    // cannot be used.
    EXPECT_TRUE(opened.empty());

    // "QQ" lacks its padding. "QR==" has bits left over: it would give the same byte as "QQ==",
    // and only that spelling is canonical. Each content runs twice, since a cancelled dialog hides
    // the error that a chosen path brings out.
    for (Json content : {Json("not base64!"), Json("QQ"), Json("QR=="), Json(5), Json(nullptr)}) {
        EXPECT_EQ(run(save("b.json", content), std::nullopt), Json::parse(R"({"cancelled":true})"));
        EXPECT_EQ(run(save("b.json", content), target).error(), "Ongeldig bestand.") << content.dump();
    }
    // The content is checked before the target is touched.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(opened.back().kind, DialogRequest::Kind::SaveFile);
    EXPECT_EQ(opened.back().default_name, "b.json");
    EXPECT_EQ(opened.back().title, "");

    // The old file is much longer than the new content, so reading back exactly "new" shows that
    // nothing of its tail remains.
    write(target, std::string(5000, 'o'));
    EXPECT_EQ(run(save("b.json", base64("new")), target), Json::parse(R"({"saved":true})"));
    EXPECT_EQ(contents(target), "new");
    // Empty content is valid and leaves an empty file.
    EXPECT_EQ(run(save("b.json", ""), target), Json::parse(R"({"saved":true})"));
    EXPECT_EQ(contents(target), "");
    // The parent folder does not exist, and saving does not create it.
    EXPECT_EQ(run(save("b.json", base64("x")), folder / "no" / "b.json").error(),
              "Het bestand kon niet worden bewaard.");
    // A folder in the way is not replaced.
    fs::create_directory(folder / "taken");
    EXPECT_EQ(run(save("b.json", base64("x")), folder / "taken").error(),
              "Het bestand kon niet worden bewaard.");
    EXPECT_TRUE(fs::is_directory(folder / "taken"));
    // The two entries are backup.json and the folder taken. The failed saves must clean up after
    // themselves too.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2); // no temporary file stays
}

TEST_F(DialogTest, SizeLimitsInBothDirections) {
    const fs::path target = folder / "big";
    const std::string too_many(kMaxDialogFileBytes + 1, 'b');
    EXPECT_EQ(run(save("big", base64(too_many)), target).error(), "Het bestand is te groot.");
    // Content over the limit is refused before the target exists.
    EXPECT_FALSE(fs::exists(target));

    // Sparse files of exactly the limit and one byte more.
    { std::ofstream(target, std::ios::binary); }
    fs::resize_file(target, kMaxDialogFileBytes);
    auto full = run(read(), target);
    ASSERT_TRUE(full.has_value()) << full.error();
    // Holds for a limit that is not a multiple of three: the division drops the remainder and the
    // added 4 is the padded last group. Four bytes, for example, give 4 / 3 * 4 + 4 = 8
    // characters.
    EXPECT_EQ((*full)["content"].get_ref<const Json::string_t&>().size(), kMaxDialogFileBytes / 3 * 4 + 4);
    // One more byte on the same file turns success into refusal, with a text that differs from the
    // one for saving.
    fs::resize_file(target, kMaxDialogFileBytes + 1);
    EXPECT_EQ(run(read(), target).error(), "Kies een bestand van maximaal 8 MB.");
}

TEST_F(DialogTest, ReadingOnlyPlainFilesAndNeverThroughALink) {
    write(folder / "small", "abc");
    write(folder / "empty", "");
    fs::create_symlink(folder / "small", folder / "link");
    fs::create_directory(folder / "dir");
    // Opening a pipe for reading normally waits for a writer, and there is none here. The read has
    // to refuse it without blocking.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(run(read(), folder / "small"), Json::parse(R"({"content":"YWJj"})"));
    EXPECT_EQ(run(read(), folder / "empty"), Json::parse(R"({"content":""})"));
    // The link leads to a file that was just read successfully, so it is refused for being a link.
    // All three get the same text as a file that is too large.
    for (const char* name : {"link", "dir", "pipe"}) {
        EXPECT_EQ(run(read(), folder / name).error(), "Kies een bestand van maximaal 8 MB.") << name;
    }
    EXPECT_EQ(run(read(), folder / "missing").error(), "Het bestand kon niet worden gelezen.");
    // Root can read a file whatever its permission bits say, so the check would fail there.
    if (::geteuid() != 0) {
        write(folder / "private", "x");
        // Clean-up still works, because deleting a file needs rights on its folder and not on the
        // file.
        fs::permissions(folder / "private", fs::perms::none);
        EXPECT_EQ(run(read(), folder / "private").error(), "Het bestand kon niet worden gelezen.");
    }
}

} // namespace
