/*
 * Hands queued answers from a test's thread to the thread blocked in `ask`, first in, first out,
 * through one mutex and a condition variable.
 */
#include "tests/support/platform/file_dialogs_fake.h"

namespace vesmar_app::platform {

std::optional<std::filesystem::path> FakeFileDialogs::ask(const DialogRequest& request) {
    std::unique_lock lock(mutex_);
    if (listener_) {
        // Runs with the mutex held, so the listener must not call back into this object.
        listener_(request);
    }
    ready_.wait(lock, [this] { return closed_ || !answers_.empty(); });
    // Empty here means closed; answers queued before closing are still given out first.
    if (answers_.empty()) {
        return std::nullopt;
    }
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

void FakeFileDialogs::queue_answer(std::optional<std::filesystem::path> answer) {
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    ready_.notify_one();
}

void FakeFileDialogs::on_open(std::function<void(const DialogRequest&)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void FakeFileDialogs::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

} // namespace vesmar_app::platform
