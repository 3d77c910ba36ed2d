/*
 * Keeps one text, its secret flag and a change counter under a single mutex. A write hands out the
 * new counter, and the later clear takes effect only if that number is still current, so a user's
 * copy in between survives.
 */
#include "tests/support/platform/clipboard_fake.h"

namespace vesmar_app::platform {

ClipboardResult<std::uint64_t> FakeClipboard::write_secret(const vesmar_core::SecretText& text) {
    std::lock_guard lock(mutex_);
    if (busy_) {
        return std::unexpected(ClipboardError::Busy);
    }
    text_ = text.clone();
    secret_ = true;
    return ++counter_;
}

ClipboardResult<bool> FakeClipboard::clear_if_unchanged(std::uint64_t counter) {
    std::lock_guard lock(mutex_);
    if (busy_) {
        return std::unexpected(ClipboardError::Busy);
    }
    // Before the first change the counter is 0, so 0 is refused rather than matched.
    if (counter == 0 || counter != counter_) {
        return false;
    }
    text_.reset();
    secret_ = false;
    // Clearing counts as a change too, so a second clear with the same number returns false.
    ++counter_;
    return true;
}

FakeClipboard::Content FakeClipboard::content() const {
    std::lock_guard lock(mutex_);
    Content content;
    if (text_) {
        content.text = std::string(text_->view());
    }
    content.counter = counter_;
    content.secret = secret_;
    return content;
}

void FakeClipboard::user_copy(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = vesmar_core::SecretText::take(text);
    secret_ = false;
    ++counter_;
}

void FakeClipboard::set_busy(bool busy) {
    std::lock_guard lock(mutex_);
    busy_ = busy;
}

} // namespace vesmar_app::platform
