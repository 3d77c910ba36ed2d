#pragma once
// Marks that one of the program's own dialogs is open, for as long as the work that opened it runs, so
// that the main window losing the focus to that dialog is not taken for the user leaving the program.

#include <atomic>

namespace vesmar_app::transfers {

class Picking {
public:
    explicit Picking(std::atomic<bool>& flag) : flag_(flag) { flag_.exchange(true); }
    // Also on an unwinding way out: a flag left set would keep the focus rule from ever counting a
    // loss of focus again.
    ~Picking() { flag_.exchange(false); }

    Picking(const Picking&) = delete;
    Picking& operator=(const Picking&) = delete;

private:
    std::atomic<bool>& flag_;
};

} // namespace vesmar_app::transfers
