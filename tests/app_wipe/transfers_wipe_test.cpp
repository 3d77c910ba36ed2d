// A backup file's bytes and their base64 text, on the way in through the open dialog and the import and
// on the way out through the save dialog, leave no readable copy in freed memory.
#include "app/src/transfers/dialog.h"
#include "app/src/transfers/transfers.h"
#include "tests/core/wipe/freed_memory_probe.h"
#include "tests/support/fake_app.h"
#include "tests/support/file_bytes.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/formats/base64.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using vesmar_core::Json;

// One new vault for every test: making it costs a key derivation.
const vesmar_core::Envelope& made() {
    static const vesmar_core::Envelope kEnvelope =
        vesmar_core::Session::create_hardened(vesmar_core::SecretText("a password long enough"))->second;
    return kEnvelope;
}

class TransfersWipe : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("vesmar-wipe-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        backup = made().pretty();
        std::ofstream(folder / "backup.json", std::ios::binary) << backup;
        encoded = vesmar_core::encode_base64(
            std::span(reinterpret_cast<const std::uint8_t*>(backup.data()), backup.size()));
    }
    void TearDown() override { fs::remove_all(folder); }

    // Only the file's own layout has these line breaks and indents; no parsed value holds them.
    std::string file_fragment() const { return backup.substr(0, 40); }
    // The middle of the base64 text, which only the dialog's reply and its readers hold.
    std::string text_fragment() const { return encoded.substr(encoded.size() / 2, 48); }

    vesmar_test::FakeApp host;
    fs::path folder;
    std::string backup;
    std::string encoded;
};

TEST_F(TransfersWipe, TheProbeSeesAPlainCopy) {
    freed_memory_probe::search_freed_blocks_for(file_fragment());
    {
        auto* copy = new std::string(backup);
        delete copy;
    }
    EXPECT_TRUE(freed_memory_probe::pattern_seen());
}

TEST_F(TransfersWipe, ImportingABackup) {
    for (const std::string& fragment : {file_fragment(), text_fragment()}) {
        freed_memory_probe::search_freed_blocks_for(fragment);
        {
            host.dialogs.queue_answer(folder / "backup.json");
            auto reply =
                vesmar_app::transfers::import_file(host.app.transfer_parts(), "backup", std::nullopt);
            ASSERT_TRUE(reply.has_value()) << reply.error();
            ASSERT_TRUE(reply->contains("envelope"));
        }
        EXPECT_FALSE(freed_memory_probe::pattern_seen()) << fragment;
    }
}

TEST_F(TransfersWipe, SavingAFile) {
    for (const std::string& fragment : {file_fragment(), text_fragment()}) {
        freed_memory_probe::search_freed_blocks_for(fragment);
        {
            Json request = Json::object();
            request["operation"] = "save";
            request["name"] = "backup.json";
            request["content"] = encoded;
            host.dialogs.queue_answer(folder / "saved.json");
            auto reply = vesmar_app::transfers::dialog(host.dialogs, host.files, request);
            ASSERT_TRUE(reply.has_value()) << reply.error();
        }
        EXPECT_FALSE(freed_memory_probe::pattern_seen()) << fragment;
    }
    EXPECT_EQ(vesmar_test::file_bytes(folder / "saved.json"), backup);
}

} // namespace
