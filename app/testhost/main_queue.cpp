/*
 * Passes jobs from the threads that post them to the one that takes them, oldest first, until
 * close refuses new jobs and discards those still waiting.
 */
#include "app/testhost/main_queue.h"

namespace vesmar_testhost {

bool MainQueue::post(std::move_only_function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return false;
        }
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
}

std::move_only_function<void()> MainQueue::take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
    if (jobs_.empty()) {
        return {};
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

bool MainQueue::empty() const {
    std::lock_guard lock(mutex_);
    return jobs_.empty();
}

void MainQueue::close() {
    // Outlives the lock's scope, so the discarded jobs are destroyed with the mutex free: a job's
    // destructor may use this queue without a deadlock.
    std::deque<std::move_only_function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(jobs_);
    }
    ready_.notify_all();
}

} // namespace vesmar_testhost
