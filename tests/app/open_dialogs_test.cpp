// The count of the program's own open dialogs: the dialog flag stays set while any of them is open,
// whichever closes first, and the marks of a command's dialog reach it through the main thread.
#include "app/src/platform/main_thread.h"
#include "app/src/transfers/open_dialogs.h"
#include "app/src/transfers/picking.h"

#include <atomic>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using vesmar_app::transfers::OpenDialogs;
using vesmar_app::transfers::Picking;

// A main thread that runs what was posted to it when the test says so, or takes nothing at all.
class Queue final : public vesmar_app::platform::MainThread {
public:
    bool post(std::move_only_function<void()> job) override {
        if (refusing) {
            return false;
        }
        jobs_.push_back(std::move(job));
        return true;
    }
    void run_all() {
        while (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            job();
        }
    }
    bool refusing = false;

private:
    std::deque<std::move_only_function<void()>> jobs_;
};

struct Dialogs {
    std::atomic<bool> flag{false};
    Queue main_thread;
    OpenDialogs open{flag, main_thread};
    // The print dialog marks itself on the main thread; a command's dialog through its guard.
    std::optional<Picking> command_dialog;

    void open_print() { open.opened(); }
    void close_print() { open.closed(); }
    void open_command() {
        command_dialog.emplace(open);
        main_thread.run_all();
    }
    void close_command() {
        command_dialog.reset();
        main_thread.run_all();
    }
};

TEST(OpenDialogs, TheFlagClearsOnlyWhenTheLastDialogCloses) {
    // Each: which opens first, which closes first.
    struct Order {
        std::string name;
        std::function<void(Dialogs&)> open_first, open_second, close_first, close_second;
    };
    const auto print_open = [](Dialogs& d) { d.open_print(); };
    const auto print_close = [](Dialogs& d) { d.close_print(); };
    const auto command_open = [](Dialogs& d) { d.open_command(); };
    const auto command_close = [](Dialogs& d) { d.close_command(); };
    const Order orders[] = {
        {"print, then a file dialog; the file dialog closes first", print_open, command_open, command_close,
         print_close},
        {"print, then a file dialog; the print dialog closes first", print_open, command_open, print_close,
         command_close},
        {"a file dialog, then print; the print dialog closes first", command_open, print_open, print_close,
         command_close},
        {"a file dialog, then print; the file dialog closes first", command_open, print_open, command_close,
         print_close},
        {"two of the same kind", print_open, print_open, print_close, print_close},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        Dialogs dialogs;
        order.open_first(dialogs);
        EXPECT_TRUE(dialogs.flag.load());
        order.open_second(dialogs);
        order.close_first(dialogs);
        EXPECT_TRUE(dialogs.flag.load()) << "one dialog is still open";
        order.close_second(dialogs);
        EXPECT_FALSE(dialogs.flag.load());
        order.open_first(dialogs);
        EXPECT_TRUE(dialogs.flag.load()) << "a dialog after both counts anew";
    }
}

TEST(OpenDialogs, AClosingWithoutAnOpeningLeavesTheCountAtNone) {
    Dialogs dialogs;
    dialogs.close_print(); // the focus back in the window after a print dialog that never counted
    dialogs.open_print();
    dialogs.close_print();
    EXPECT_FALSE(dialogs.flag.load());
}

TEST(Picking, MarksThroughTheMainThreadForItsLifetimeOnEveryWayOut) {
    Dialogs dialogs;
    {
        const Picking picking(dialogs.open);
        EXPECT_FALSE(dialogs.flag.load()) << "written on the main thread alone";
        dialogs.main_thread.run_all();
        EXPECT_TRUE(dialogs.flag.load());
    }
    EXPECT_TRUE(dialogs.flag.load());
    dialogs.main_thread.run_all();
    EXPECT_FALSE(dialogs.flag.load());

    try {
        const Picking picking(dialogs.open);
        dialogs.main_thread.run_all();
        throw std::runtime_error("abnormal end");
    } catch (const std::runtime_error&) {
    }
    dialogs.main_thread.run_all();
    EXPECT_FALSE(dialogs.flag.load());

    // A main thread that takes no more work (the program ending) gets no mark to undo either.
    dialogs.main_thread.refusing = true;
    { const Picking picking(dialogs.open); }
    dialogs.main_thread.refusing = false;
    dialogs.open_print();
    dialogs.close_print();
    EXPECT_FALSE(dialogs.flag.load());
}

} // namespace
