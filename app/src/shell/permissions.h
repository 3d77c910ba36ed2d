#pragma once
// The list of what the page in window `main` may ask of the native side: the command names it may invoke
// and the two event operations. The bridge refuses everything else before any native handler runs, in
// the window and in the test host alike.

#include <span>
#include <string_view>

namespace vesmar_app::shell {

struct Permissions {
    std::string_view window;
    // Sorted byte-wise, so that a look-up is a binary search over exact names.
    std::span<const std::string_view> commands;
    bool event_listen;
    bool event_unlisten;

    // Exact, case-sensitive match: "App_info" or "app_info " is not "app_info".
    bool allows_command(std::string_view name) const;
};

} // namespace vesmar_app::shell
