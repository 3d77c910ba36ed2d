/*
 * Holds back the main thread's jobs until a test runs or drops them, and puts sessions straight
 * into the application's own table.
 */
#include "tests/support/fake_app.h"

#include "app/src/shell/compiled_inputs.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/uuid.h"

namespace vesmar_test {

bool JobQueue::post(std::move_only_function<void()> job) {
    std::lock_guard lock(mutex_);
    if (refusing_) {
        return false;
    }
    jobs_.push_back(std::move(job));
    return true;
}

std::size_t JobQueue::run_all() {
    std::size_t ran = 0;
    for (;;) {
        std::move_only_function<void()> job;
        {
            // The lock covers only the taking of a job. A running job may post another, which
            // locks the same mutex.
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) {
                return ran;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
        ++ran;
    }
}

void JobQueue::drop_all() {
    // Declared before the lock, so the jobs are destroyed after it is released and their
    // destructors may use the queue.
    std::deque<std::move_only_function<void()>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(jobs_);
}

std::size_t JobQueue::queued() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void JobQueue::set_refusing(bool refusing) {
    std::lock_guard lock(mutex_);
    refusing_ = refusing;
}

// The three members passed here are declared before app and so exist when it is built.
FakeApp::FakeApp() : app(vesmar_app::shell::compiled_inputs(), platform(data_folder, main_thread, events)) {}

std::string FakeApp::open_session() {
    std::string id = vesmar_core::crypto::random_uuid();
    auto table = app.sessions.open_sessions.lock();
    // Leaves the new session as the only open one.
    table->clear();
    table->emplace(id, vesmar_app::OpenSession{vesmar_core::Session::random_generation(), clock.monotonic()});
    return id;
}

std::size_t FakeApp::open_session_count() {
    return app.sessions.open_sessions.lock()->size();
}

} // namespace vesmar_test
