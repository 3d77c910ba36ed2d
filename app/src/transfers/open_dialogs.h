#pragma once
// The one owner of "a dialog of ours is open". The program's own dialogs (a command's file or folder
// dialog, with the question GTK asks inside a save dialog before it replaces a file, and the print
// dialog) can overlap: a command's dialog may come up while the print dialog is open, and the other way
// round. Each marks its own opening and closing here, and the dialog flag that the focus rules read
// clears only when the last of them has gone, so that one dialog closing never leaves the other
// unmarked: the lock policy would then take the focus moving to it for the user leaving the program.
//
// The count is kept on the main thread alone, the thread the dialogs run on, so the marks of two
// dialogs are never interleaved; a command working on another thread posts its marks there.

#include "app/src/platform/main_thread.h"

#include <atomic>
#include <cstddef>

namespace vesmar_app::transfers {

class OpenDialogs {
public:
    // `flag` is the dialog flag of the drive access state, read on any thread; nothing else writes it.
    OpenDialogs(std::atomic<bool>& flag, platform::MainThread& main_thread)
        : flag_(flag), main_thread_(main_thread) {}
    OpenDialogs(const OpenDialogs&) = delete;
    OpenDialogs& operator=(const OpenDialogs&) = delete;

    // Main thread only.
    void opened() {
        if (count_++ == 0) {
            flag_.store(true);
        }
    }
    void closed() {
        if (count_ > 0 && --count_ == 0) {
            flag_.store(false);
        }
    }

    // Any thread: the same marks, run on the main thread after what is queued there already, so that
    // a dialog the caller posts next opens marked. False when the main thread takes no more work; the
    // mark is then dropped.
    bool post_opened() {
        return main_thread_.post([this] { opened(); });
    }
    void post_closed() {
        (void)main_thread_.post([this] { closed(); });
    }

private:
    std::atomic<bool>& flag_;
    platform::MainThread& main_thread_;
    std::size_t count_ = 0; // main thread only
};

} // namespace vesmar_app::transfers
