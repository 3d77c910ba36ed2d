#pragma once
// The configuration that is fixed when the program is built: who the program is, its one window and the
// policy under which every page document runs. The values come from native-ui/config/app.json; the
// build compiles them in (tools/page_config), so nothing here can change while the program runs.

#include <cstdint>
#include <span>
#include <string_view>

namespace vesmar_app::shell {

struct Rgba {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t alpha;
};

struct WindowConfig {
    std::string_view label;
    std::string_view url;
    std::string_view title;
    int width;
    int height;
    int min_width;
    int min_height;
    Rgba background;
};

// One directive of the content security policy; `sources` are already joined by single spaces.
struct CspDirective {
    std::string_view name;
    std::string_view sources;
};

struct AppConfig {
    std::string_view identifier;
    std::string_view product_name;
    std::string_view version;
    WindowConfig main_window;
    // In the order in which the header lists them.
    std::span<const CspDirective> content_security_policy;
    // The page's package metadata as JSON text; `app_info` takes `author` and `copyright` from it.
    std::string_view package_description;
};

} // namespace vesmar_app::shell
