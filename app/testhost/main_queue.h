#pragma once
// The test host's main thread: one queue of jobs, run in order. Protocol lines, posted clipboard jobs
// and reply notices all pass through it, as window events and posted jobs do on the window's loop.

#include "app/src/platform/main_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vesmar_testhost {

class MainQueue final : public vesmar_app::platform::MainThread {
public:
    bool post(std::move_only_function<void()> job) override;
    // Waits for the next job; nothing once closed and drained.
    std::move_only_function<void()> take();
    bool empty() const;
    void close();

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::move_only_function<void()>> jobs_;
    bool closed_ = false;
};

} // namespace vesmar_testhost
