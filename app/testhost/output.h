#pragma once
// Standard output, one whole line at a time, from any thread.

#include "app/src/platform/events.h"
#include "vesmar-core/src/crypto/secret.h"

#include <mutex>
#include <string_view>

namespace vesmar_testhost {

class Output {
public:
    void line(std::string_view text);

private:
    std::mutex mutex_;
};

// Events to the page, as the page would receive them, in the order they happen.
class OutputEvents final : public vesmar_app::platform::Events {
public:
    explicit OutputEvents(Output& out) : out_(out) {}
    void emit(std::string_view event) override;

private:
    Output& out_;
};

} // namespace vesmar_testhost
