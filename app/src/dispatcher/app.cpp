#include "app/src/dispatcher/app.h"

#include "app/src/platform/data_folder.h"

namespace vesmar_app {
namespace {

constexpr std::size_t kWorkerThreads = 4;
constexpr std::size_t kBlockingThreads = 8;
// Every long operation waits for the one before it without being refused, each on a thread of both
// pools; the page never has more than a few on their way.
constexpr std::size_t kMostThreads = 64;

} // namespace

App::App(Inputs inputs, Platform layer)
    : config(std::move(inputs.config)), permissions(std::move(inputs.permissions)), assets(inputs.assets),
      platform(layer), sessions(layer.clock), runtime(kWorkerThreads, kBlockingThreads, kMostThreads) {
    sessions.at_lock = [this] { service_icons::forget_admission(icon_access); };
    // The folder holds the vault, the drafts and the icon cache. One left open to others (made by an
    // older version, restored with a home folder) is closed before anything in it is read or written;
    // when that fails, every file in it is still created for the user alone.
    if (const auto folder = platform.data_folder.app_data_folder()) {
        (void)platform::tighten_private_folder(*folder);
    }
}

} // namespace vesmar_app
