#pragma once
// A clipboard in memory for the test host and the tests: it counts changes, can be made busy, and lets
// a test copy something of its own as the user would.

#include "app/src/platform/clipboard.h"

#include <mutex>
#include <optional>
#include <string>

namespace vesmar_app::platform {

class FakeClipboard final : public Clipboard {
public:
    ClipboardResult<std::uint64_t> write_secret(const vesmar_core::SecretText& text) override;
    ClipboardResult<bool> clear_if_unchanged(std::uint64_t counter) override;

    struct Content {
        std::optional<std::string> text;
        std::uint64_t counter = 0;
        bool secret = false;
    };
    Content content() const;
    void user_copy(std::string text);
    // While busy, every write and clear fails as if another program held the clipboard open.
    void set_busy(bool busy);

private:
    mutable std::mutex mutex_;
    std::optional<vesmar_core::SecretText> text_;
    std::uint64_t counter_ = 0;
    bool secret_ = false;
    bool busy_ = false;
};

} // namespace vesmar_app::platform
