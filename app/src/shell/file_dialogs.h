#pragma once
// The native open-file, save-file and pick-folder dialogs on GTK. The caller waits on its own thread
// (the pool for blocking work) while the dialog runs on the main thread.

#include "app/src/platform/data_folder.h"
#include "app/src/platform/file_dialogs.h"
#include "app/src/shell/gtk_platform.h"

namespace vesmar_app::shell {

class GtkFileDialogs final : public platform::FileDialogs {
public:
    // The data folder tells each dialog the interface language it speaks.
    GtkFileDialogs(GtkMainThread& main_thread, ShellWindow& window, const platform::DataFolder& data_folder)
        : main_thread_(main_thread), window_(window), data_folder_(data_folder) {}
    std::optional<std::filesystem::path> ask(const platform::DialogRequest& request) override;

private:
    GtkMainThread& main_thread_;
    ShellWindow& window_;
    const platform::DataFolder& data_folder_;
};

} // namespace vesmar_app::shell
