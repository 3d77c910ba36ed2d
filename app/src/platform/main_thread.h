#pragma once
// The window's thread. Synchronous commands and every clipboard operation run on it; other threads
// hand it work through this queue.

#include <functional>

namespace vesmar_app::platform {

class MainThread {
public:
    virtual ~MainThread() = default;
    // Queues `job` to run on the main thread, after what is already queued. False when the main thread
    // no longer accepts work; the job is then dropped without running.
    virtual bool post(std::move_only_function<void()> job) = 0;
};

} // namespace vesmar_app::platform
