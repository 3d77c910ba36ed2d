#pragma once
// The window as the test host plays it: focus moves by control messages, never by a real desktop.

#include "app/src/platform/window.h"

#include <atomic>

namespace vesmar_app::platform {

class FakeWindow final : public Window {
public:
    bool exists() const override { return exists_.load(); }
    bool own_window_active() const override { return own_active_.load(); }
    bool print() override;

    void set_exists(bool exists) { exists_.store(exists); }
    void set_own_window_active(bool active) { own_active_.store(active); }
    int print_requests() const { return prints_.load(); }

private:
    std::atomic<bool> exists_{true};
    std::atomic<bool> own_active_{true};
    std::atomic<int> prints_{0};
};

} // namespace vesmar_app::platform
