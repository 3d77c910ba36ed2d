#pragma once
// Marks that one of the program's own dialogs is open, for as long as the work that opened it runs, so
// that the main window losing the focus to that dialog is not taken for the user leaving the program.
// Made on the thread of that work; the marks themselves are kept on the main thread (OpenDialogs).

#include "app/src/transfers/open_dialogs.h"

namespace vesmar_app::transfers {

class Picking {
public:
    explicit Picking(OpenDialogs& dialogs) : dialogs_(dialogs), marked_(dialogs.post_opened()) {}
    // Also on an unwinding way out: a mark left behind would keep the focus rule from ever counting a
    // loss of focus again.
    ~Picking() {
        if (marked_) {
            dialogs_.post_closed();
        }
    }

    Picking(const Picking&) = delete;
    Picking& operator=(const Picking&) = delete;

private:
    OpenDialogs& dialogs_;
    const bool marked_;
};

} // namespace vesmar_app::transfers
