/*
 * Runs queued jobs on threads that sleep on one condition variable, while a single mutex guards
 * the queue, the flags and the idle count. Posting a job may add a thread; each thread takes the
 * front job and runs it with the mutex released. Destruction joins the threads before it discards
 * what is left in the queue.
 */
#include "app/src/runtime/runtime.h"

#include <algorithm>

namespace vesmar_app {

// With `most` left at 0 the limit equals `threads`, so the pool keeps its starting size.
ThreadPool::ThreadPool(std::size_t threads, std::size_t most) : most_(std::max(threads, most)) {
    std::lock_guard lock(mutex_);
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        start_thread();
    }
}

ThreadPool::~ThreadPool() {
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Moved out so that the join below happens without the mutex, which a thread needs to
        // leave its wait.
        threads.swap(threads_);
    }
    for (auto& thread : threads) {
        thread.request_stop();
    }
    wake_.notify_all();
    threads.clear(); // joins
    // Dropped jobs release what they captured here, outside the lock.
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(jobs_);
    }
}

void ThreadPool::start_thread() {
    threads_.emplace_back([this](std::stop_token stop) { run(stop); });
}

void ThreadPool::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // A notified thread stays in `idle_` until it has the mutex again, so the queue's length
        // is compared: two queued jobs with one idle thread give 2 > 1 and start another.
        if (!stopping_ && !paused_ && jobs_.size() > idle_ && threads_.size() < most_) {
            start_thread();
        }
    }
    wake_.notify_one();
}

void ThreadPool::set_paused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    // Resuming can release several queued jobs at once, so all sleepers are woken, where `post`
    // wakes one.
    wake_.notify_all();
}

std::size_t ThreadPool::queued() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void ThreadPool::run(std::stop_token stop) {
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            const bool woken = wake_.wait(lock, stop, [this] { return !paused_ && !jobs_.empty(); });
            --idle_;
            if (!woken) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads, std::size_t most_threads)
    : workers_(workers, most_threads), blocking_(blocking_threads, most_threads) {}

} // namespace vesmar_app
