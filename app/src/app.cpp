/*
 * Builds the App: configuration and permissions are moved in, the sessions take the platform's
 * clock, and the runtime gets its two thread counts.
 */
#include "app/src/app.h"

namespace vesmar_app {
namespace {

constexpr std::size_t kWorkerThreads = 4;
constexpr std::size_t kBlockingThreads = 8;

} // namespace

App::App(Inputs inputs, Platform layer)
    : config(std::move(inputs.config)), permissions(std::move(inputs.permissions)), assets(inputs.assets),
      platform(layer), sessions(layer.clock), runtime(kWorkerThreads, kBlockingThreads) {}

} // namespace vesmar_app
