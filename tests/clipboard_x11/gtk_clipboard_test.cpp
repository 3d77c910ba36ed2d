// The GTK clipboard under a virtual X display, read from outside by xclip as any other program (and a
// clipboard manager) would read it.
#include "app/src/shell/gtk_clipboard.h"
#include "tests/support/child_process.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using vesmar_app::shell::GtkSecretClipboard;
using vesmar_core::SecretText;
using vesmar_test::ChildProcess;

const std::string kXclip = "/usr/bin/xclip";

// What another X client reads of the clipboard, with this process's main loop serving the request
// meanwhile; nothing when the clipboard offers no such target.
std::optional<std::string> read_clipboard(const std::string& target) {
    ChildProcess xclip({kXclip, "-selection", "clipboard", "-t", target, "-o"});
    std::string text;
    do {
        while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
        }
    } while (xclip.read_available(text, std::chrono::milliseconds(10)));
    if (xclip.finish() != 0) {
        return std::nullopt;
    }
    return text;
}

std::vector<std::string> targets() {
    std::vector<std::string> names;
    const std::string text = read_clipboard("TARGETS").value_or("");
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        names.push_back(text.substr(start, end - start));
    }
    return names;
}

// The user copies `text` in another program, which keeps serving it until the test ends.
std::unique_ptr<ChildProcess> user_copies(const std::string& text) {
    auto xclip = std::make_unique<ChildProcess>(
        std::vector<std::string>{kXclip, "-selection", "clipboard", "-quiet", "-i"});
    xclip->write(text);
    xclip->close_input();
    // Until the program has seen that it lost the clipboard.
    while (read_clipboard("UTF8_STRING") != text) {
    }
    return xclip;
}

class GtkClipboardOnX : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display"; }
    GtkSecretClipboard clipboard;
};

TEST_F(GtkClipboardOnX, OffersTheSecretAsTextWithThePasswordManagerHint) {
    const std::string secret = "wachtwoord-\xc3\xa9\xe2\x82\xac-42";
    const auto counter = clipboard.write_secret(SecretText(secret));
    ASSERT_TRUE(counter);
    EXPECT_NE(*counter, 0U);

    const auto offered = targets();
    for (const char* target : {"x-kde-passwordManagerHint", "UTF8_STRING", "text/plain;charset=utf-8"}) {
        EXPECT_NE(std::find(offered.begin(), offered.end(), target), offered.end()) << target;
    }
    EXPECT_EQ(read_clipboard("x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(read_clipboard("UTF8_STRING"), secret);
    EXPECT_EQ(read_clipboard("text/plain;charset=utf-8"), secret);
}

TEST_F(GtkClipboardOnX, ClearingItsOwnWriteEmptiesTheClipboard) {
    const auto counter = clipboard.write_secret(SecretText("hunter2-geheim"));
    ASSERT_TRUE(counter);
    EXPECT_EQ(clipboard.clear_if_unchanged(*counter), true);
    EXPECT_EQ(read_clipboard("UTF8_STRING"), std::nullopt);
    // Once emptied, the same counter is stale.
    EXPECT_EQ(clipboard.clear_if_unchanged(*counter), false);
    EXPECT_EQ(clipboard.clear_if_unchanged(0), false);
}

TEST_F(GtkClipboardOnX, AnotherProgramsLaterCopyIsLeftAlone) {
    const auto counter = clipboard.write_secret(SecretText("hunter2-geheim"));
    ASSERT_TRUE(counter);
    const auto user = user_copies("boodschappenlijst");
    EXPECT_EQ(clipboard.clear_if_unchanged(*counter), false);
    EXPECT_EQ(read_clipboard("UTF8_STRING"), "boodschappenlijst");
}

TEST_F(GtkClipboardOnX, ASecondWriteMakesTheFirstCounterStale) {
    const auto first = clipboard.write_secret(SecretText("eerste-geheim"));
    const auto second = clipboard.write_secret(SecretText("tweede-geheim"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(clipboard.clear_if_unchanged(*first), false);
    EXPECT_EQ(read_clipboard("UTF8_STRING"), "tweede-geheim");
    EXPECT_EQ(clipboard.clear_if_unchanged(*second), true);
    EXPECT_EQ(read_clipboard("UTF8_STRING"), std::nullopt);
}

TEST_F(GtkClipboardOnX, AWriteThatOutlivesItsClipboardObjectIsStillServedAndReleased) {
    {
        GtkSecretClipboard passing;
        ASSERT_TRUE(passing.write_secret(SecretText("kortstondig-geheim")));
    }
    EXPECT_EQ(read_clipboard("UTF8_STRING"), "kortstondig-geheim");
    const auto user = user_copies("daarna");
}

} // namespace
