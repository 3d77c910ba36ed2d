#pragma once
// The application context on the host's fakes, with a main thread that is a queue the test runs (the
// host's test device runs posted jobs at once): so a test reaches the moment between posting a job and
// running it, and can refuse or drop the job.

#include "app/src/dispatcher/app.h"
#include "app/src/platform/data_folder.h"
#include "app/src/platform/main_thread.h"
#include "tests/app/device.h"
#include "tests/support/platform/fakes.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesmar_test {

class JobQueue final : public vesmar_app::platform::MainThread {
public:
    bool post(std::move_only_function<void()> job) override;
    // Runs the queued jobs, and those they queue, until none is left; answers how many ran.
    std::size_t run_all();
    // Drops every queued job without running it; refuses later ones while `refusing`.
    void drop_all();
    void set_refusing(bool refusing);
    std::size_t queued();

private:
    std::mutex mutex_;
    std::deque<std::move_only_function<void()>> jobs_;
    bool refusing_ = false;
};

struct FakeApp : vesmar_app::platform::Fakes {
    FakeApp();

    // A session of a new random vault, as unlocking would register it; answers its id.
    std::string open_session();
    std::size_t open_session_count();

    vesmar_app::platform::FixedDataFolder data_folder{"/nonexistent/vesmar-test-data"};
    JobQueue main_thread;
    RecordedEvents events;
    vesmar_app::App app;
};

// An abnormal end inside the lock of `state`, as a failing operation would leave it.
template <class T> void poison(vesmar_app::Poisonable<T>& state) {
    try {
        auto guard = state.lock();
        throw std::runtime_error("poisoned by the test");
    } catch (const std::runtime_error&) {
    }
}

} // namespace vesmar_test
