#pragma once
// Dialogs answered by the test: each `ask` takes the next queued answer, waiting for one if none is
// queued yet, as a real dialog waits for the user.

#include "app/src/platform/file_dialogs.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace vesmar_app::platform {

class FakeFileDialogs final : public FileDialogs {
public:
    std::optional<std::filesystem::path> ask(const DialogRequest& request) override;
    void queue_answer(std::optional<std::filesystem::path> answer);
    // Told of every dialog as it opens, on the thread that opens it, before it waits for its answer.
    void on_open(std::function<void(const DialogRequest&)> listener);
    // Releases every waiting and later `ask` with a cancel, for shutting down.
    void close();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::optional<std::filesystem::path>> answers_;
    bool closed_ = false;
    std::function<void(const DialogRequest&)> listener_;
};

} // namespace vesmar_app::platform
