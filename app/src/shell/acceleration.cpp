/*
 * Switches off WebKit's hardware acceleration for a web view when the GL behind its display cannot
 * be set up or renders in software. The view's GDK display is mapped to an EGL display, which is
 * asked for its device and its driver; the collected facts go to choose_compositing, and only an
 * answer of Off changes the view's settings.
 */
#include "app/src/shell/acceleration.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <cstring>
#include <gdk/gdk.h>
#include <string_view>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace vesmar_app::shell {

namespace {

// Not in every EGL header: the name of the driver behind a display (EGL_MESA_query_driver).
using DriverName = const char* (*)(EGLDisplay);

// GDK may be built with both backends, so the compiled-in branches still test at run time which
// kind this display is. Another kind gives EGL_NO_DISPLAY.
EGLDisplay egl_display_of(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
        return eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display), nullptr);
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        return eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, gdk_wayland_display_get_wl_display(display),
                                     nullptr);
    }
#endif
    return EGL_NO_DISPLAY;
}

// Matches whole names in a space-separated list, since one extension's name can begin another's:
// "EGL_EXT_device" is not found in "EGL_EXT_device_query", where "_" follows the hit. A null list,
// which eglQueryString returns on failure, holds nothing. `name` must not be empty, because the
// search moves on by its length.
bool has_extension(const char* extensions, const char* name) {
    if (extensions == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(name);
    for (const char* at = std::strstr(extensions, name); at != nullptr; at = std::strstr(at + length, name)) {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends) {
            return true;
        }
    }
    return false;
}

bool software_device(EGLDisplay display) {
    // The extension is checked before the functions are looked up, because eglGetProcAddress may
    // return a pointer even for a function that is not supported.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_extension(client, "EGL_EXT_device_query")) {
        return false;
    }
    auto query_display =
        reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
    auto query_device =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    EGLAttrib device = 0;
    if (query_display == nullptr || query_device == nullptr ||
        query_display(display, EGL_DEVICE_EXT, &device) != EGL_TRUE || device == 0) {
        return false;
    }
    return has_extension(query_device(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS),
                         "EGL_MESA_device_software");
}

} // namespace

std::optional<GlFacts> read_gl_facts(GdkDisplay* display) {
    const EGLDisplay egl = display != nullptr ? egl_display_of(display) : EGL_NO_DISPLAY;
    if (egl == EGL_NO_DISPLAY) {
        return std::nullopt;
    }
    GlFacts facts;
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(egl, &major, &minor) != EGL_TRUE) {
        // Facts with `display` still false, not nullopt: choose_compositing answers Off to these,
        // while nullopt leaves the policy untouched.
        return facts;
    }
    // The display stays initialised: it is the one WebKit draws with, and terminating it would take
    // it from WebKit too.
    facts.display = true;
    facts.software_device = software_device(egl);
    if (has_extension(eglQueryString(egl, EGL_EXTENSIONS), "EGL_MESA_query_driver")) {
        if (auto name = reinterpret_cast<DriverName>(eglGetProcAddress("eglGetDisplayDriverName"))) {
            const char* driver = name(egl);
            // A std::string must not be built from null, so a driver without a name becomes the
            // empty one, which matches no software driver.
            facts.driver = driver != nullptr ? driver : "";
        }
    }
    return facts;
}

void choose_acceleration(WebKitWebView* view) {
    // WebKit's own switch to force compositing does not win over a policy that the program sets, so
    // the program yields to it here. Its switch to disable compositing wins by itself.
    const char* forced = g_getenv("WEBKIT_FORCE_COMPOSITING_MODE");
    // Unset and "0" go on to the choice; any other value, even an empty one, leaves the policy as
    // it is.
    if (forced != nullptr && std::string_view(forced) != "0") {
        return;
    }
    const auto facts = read_gl_facts(gtk_widget_get_display(GTK_WIDGET(view)));
    if (facts && choose_compositing(*facts) == Compositing::Off) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

} // namespace vesmar_app::shell
