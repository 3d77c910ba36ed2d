#pragma once
// Whether the web view composites its page on the GPU, decided from what the machine's GL is. On a
// software rasteriser the compositor's GL work runs on the CPU besides the painting it was meant to
// relieve: the first screen takes about twice as long to appear as when WebKit paints it directly,
// and looks the same. A real GPU keeps WebKit's own choice.

#include <string>
#include <string_view>

namespace vesmar_app::shell {

// What EGL tells of the GL behind the window's display, read without drawing anything.
struct GlFacts {
    // An EGL display could be set up on the window's display at all.
    bool display = false;
    // The device behind the display says that it renders in software.
    bool software_device = false;
    // The name of the driver behind the display; empty when the driver does not tell it.
    std::string driver;
};

enum class Compositing {
    // WebKit's default: the page is composited with GL.
    WebKitDefault,
    // The page is painted on the CPU, without GL.
    Off,
};

// Whether `driver` names a renderer that runs on the CPU.
bool is_software_driver(std::string_view driver);

Compositing choose_compositing(const GlFacts& facts);

} // namespace vesmar_app::shell
