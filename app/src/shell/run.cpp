#include "app/src/shell/run.h"

#include "app/src/dispatcher/bridge.h"
#include "app/src/dispatcher/hooks.h"
#include "app/src/dispatcher/interface_language.h"
#include "app/src/drive/drive.h"
#include "app/src/platform/data_folder.h"
#include "app/src/platform/session_lock_dbus.h"
#include "app/src/record/profile.h"
#include "app/src/shell/compiled_inputs.h"
#include "app/src/shell/compiled_page.h"
#include "app/src/shell/file_dialogs.h"
#include "app/src/shell/gtk_clipboard.h"
#include "app/src/shell/gtk_platform.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>
#include <memory>
#include <thread>

namespace vesmar_app {

namespace shell {

namespace {

constexpr int kStartupFailed = 101;

[[noreturn]] void fail_startup(const char* heading, std::string_view text) {
    std::fprintf(stderr, "%s: %.*s\n", heading, static_cast<int>(text.size()), text.data());
    std::exit(kStartupFailed);
}

[[noreturn]] void housekeeping_loop(App& app) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        housekeeping_tick(app);
    }
}

// Everything the running program keeps; it lives until the process ends.
struct Program {
    Program(vesmar_app::Inputs inputs, const Clock* test_clock)
        : identifier(inputs.config.identifier), clock(test_clock != nullptr ? *test_clock : system_clock),
          data_folder(identifier), events(main_thread, window), dialogs(main_thread, window, data_folder),
          app(std::move(inputs), Platform{.clock = clock,
                                          .data_folder = data_folder,
                                          .main_thread = main_thread,
                                          .events = events,
                                          .window = window,
                                          .clipboard = clipboard,
                                          .session_lock = session_lock,
                                          .dialogs = dialogs,
                                          .files = files}) {}

    std::string identifier;
    SystemClock system_clock;
    const Clock& clock;
    platform::UserDataFolder data_folder;
    GtkMainThread main_thread;
    ShellWindow window;
    ShellEvents events;
    GtkFileDialogs dialogs;
    GtkSecretClipboard clipboard;
    platform::DbusSessionLock session_lock;
    platform::SystemFiles files;
    App app;
    std::unique_ptr<MainWindow> main_window;
};

WindowSetup window_setup(Program& program, TestHooks test_hooks) {
    App& app = program.app;
    const auto folder = program.data_folder.app_data_folder().value_or(std::filesystem::path());
    const char* cache = g_get_user_cache_dir();
    return WindowSetup{
        .config = compiled_app_config(),
        .assets = compiled_asset_table(),
        .permissions = compiled_permissions(),
        .website_data = folder / "webview",
        .website_cache = std::filesystem::path(cache != nullptr ? cache : "") / program.identifier,
        .commands =
            [&app](std::string_view name, vesmar_core::Json args, CommandReply reply) {
                bridge::invoke(app, name, std::move(args), std::move(reply));
                return true;
            },
        .events = WindowEvents{
            .focus_lost = [&app] { window_event_hook(app, WindowEvent::FocusLost); },
            .focus_gained = [&app] { window_event_hook(app, WindowEvent::FocusGained); },
            .destroyed =
                [&app] {
                    window_event_hook(app, WindowEvent::Destroyed);
                    // The one window is gone, and with it the program.
                    gtk_main_quit();
                },
            .page_lost = [&app] { window_event_hook(app, WindowEvent::PageLost); },
            // The print dialog counts as one of the program's own dialogs, as the file dialogs do.
            .own_dialog =
                [&app](bool open) {
                    if (open) {
                        app.open_dialogs.opened();
                    } else {
                        app.open_dialogs.closed();
                    }
                },
        },
        .test_hooks = std::move(test_hooks),
    };
}

} // namespace

void run_window(vesmar_app::Inputs inputs, TestHooks test_hooks) {
    // Before anything is created: the web view's own processes inherit the mask.
    platform::keep_new_files_private();
    if (auto accepted = profile::validate_identifier(inputs.config.identifier); !accepted) {
        fail_startup("Vesmar build isolation", accepted.error());
    }
    // The data folder exists, for the user alone, before the web view does: the web view keeps its
    // data inside it and would otherwise make it, and the folders above it, itself.
    if (const auto folder = platform::UserDataFolder(inputs.config.identifier).app_data_folder()) {
        (void)platform::create_private_folder(*folder);
    }
    // GTK's own words in its dialogs (the places, the column heads) follow gettext's LANGUAGE. It is set
    // here, while the process still has a single thread, to the language the interface opens in.
    g_setenv("LANGUAGE",
             interface_language::current(platform::UserDataFolder(inputs.config.identifier)).c_str(), TRUE);
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        fail_startup("Vesmar kon niet starten", "er is geen beeldscherm om het venster op te tonen");
    }
    g_set_prgname(inputs.config.identifier.c_str());
    // Never freed: the housekeeping thread and the runtime's threads use it until the process ends.
    auto* program = new Program(std::move(inputs), test_hooks.clock);

    struct Ready {
        Program* program;
        TestHooks hooks;
    };
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* ready = static_cast<Ready*>(data);
            Program& running = *ready->program;
            running.main_window =
                std::make_unique<MainWindow>(window_setup(running, std::move(ready->hooks)));
            running.window.attach(running.main_window.get());
            // The setup hook: the window exists, now the housekeeping thread starts.
            std::thread(housekeeping_loop, std::ref(running.app)).detach();
            return G_SOURCE_REMOVE;
        },
        new Ready{program, std::move(test_hooks)}, [](gpointer data) { delete static_cast<Ready*>(data); });

    gtk_main();
    exit_hook(program->app);
    program->main_thread.stop();
    std::exit(0);
}

} // namespace shell

void run() {
    shell::run_window(shell::compiled_inputs(), {});
}

} // namespace vesmar_app
