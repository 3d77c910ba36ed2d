#pragma once
// Events from the native side to the page. They carry no payload; only the desktop lock policy sends
// them ("vesmar-backgrounded", "vesmar-desktop-blurred", "vesmar-desktop-focused").

#include <string_view>

namespace vesmar_app::platform {

class Events {
public:
    virtual ~Events() = default;
    // Callable from any thread. A failure to deliver is not reported: the page's own checks cover it.
    virtual void emit(std::string_view event) = 0;
};

} // namespace vesmar_app::platform
