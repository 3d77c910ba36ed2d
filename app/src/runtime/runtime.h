#pragma once
// The async runtime of the host: worker threads for the asynchronous commands' tasks, and a separate
// pool for blocking work (key derivation, file and folder work, native dialogs) that tasks hand their
// slow steps to and wait for. Two pools, so that a task waiting for blocking work never takes the
// thread that work needs.

#include "vesmar-core/src/messages/message.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace vesmar_app {

using Job = std::move_only_function<void()>;

// Threads taking jobs from one queue in order of arrival: `threads` from the start, and one more for a
// job that finds every thread busy, up to `most`. Long operations wait for one another while holding
// their thread (a sync behind an open folder dialog, say), and that must never leave an unlock or a
// save without a thread. Jobs still queued when the pool is destroyed are dropped without running
// (their promises break).
class ThreadPool {
public:
    explicit ThreadPool(std::size_t threads, std::size_t most = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(Job job);

    // While paused, jobs are queued but none is started. The test host holds blocking work back this
    // way to reach the moment between a command's start and its end deterministically.
    void set_paused(bool paused);
    std::size_t queued() const;

private:
    void run(std::stop_token stop);

    // Called with the mutex held.
    void start_thread();

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Job> jobs_;
    bool paused_ = false;
    bool stopping_ = false;
    std::size_t idle_ = 0;
    std::size_t most_;
    std::vector<std::jthread> threads_;
};

class Runtime {
public:
    // Each pool starts with its number of threads and grows up to `most_threads` when every thread is
    // busy.
    Runtime(std::size_t workers, std::size_t blocking_threads, std::size_t most_threads = 0);

    // Starts a task on a worker thread.
    void spawn(Job task) { workers_.post(std::move(task)); }

    // Runs `work` on the pool for blocking work; the future holds its value, or its exception when it
    // ended abnormally, or a broken promise when it was dropped.
    template <class Work> std::future<std::invoke_result_t<Work>> blocking(Work work) {
        std::packaged_task<std::invoke_result_t<Work>()> task(std::move(work));
        auto result = task.get_future();
        blocking_.post(std::move(task));
        return result;
    }

    ThreadPool& blocking_pool() { return blocking_; }

private:
    // Declared in this order so that the blocking pool is stopped first: a worker waiting for blocking
    // work then sees a broken promise instead of waiting for ever.
    ThreadPool workers_;
    ThreadPool blocking_;
};

// Hands `work` (answering a Result) to the pool for blocking work and waits for it. When the work ends
// without a result of its own (it threw, or it was dropped), the answer is the caller's fixed failure text.
template <class Work>
std::invoke_result_t<Work> await_blocking(Runtime& runtime, std::string_view failure, Work work) {
    auto result = runtime.blocking(std::move(work));
    try {
        return result.get();
    } catch (...) {
        return vesmar_core::fail(failure);
    }
}

} // namespace vesmar_app
