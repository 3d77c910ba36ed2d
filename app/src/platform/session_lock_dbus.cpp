#include "app/src/platform/session_lock_dbus.h"

#include <gio/gio.h>
#include <memory>
#include <string_view>
#include <utility>

namespace vesmar_app::platform {
namespace {

// Long enough for a busy bus; short enough that two unanswered calls keep the tick well inside the
// five seconds that count as a sleep of the computer.
constexpr int kCallTimeoutMs = 500;

// The session of the caller, or the user's display session when the program runs outside one.
constexpr const char* kLogindSession = "/org/freedesktop/login1/session/auto";

struct VariantUnref {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// The reply of one method call, or nothing when the call failed, timed out or answered another type.
Variant call(GDBusConnection* connection, const char* name, const char* path, const char* interface,
             const char* method, GVariant* parameters, const char* reply_type) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, name, path, interface, method, parameters,
                                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  kCallTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    return Variant(reply);
}

} // namespace

DbusSessionLock::DbusSessionLock(BusAddresses addresses) {
    system_.address = std::move(addresses.system);
    system_.system = true;
    session_.address = std::move(addresses.session);
}

DbusSessionLock::~DbusSessionLock() {
    for (Bus* bus : {&system_, &session_}) {
        if (bus->connection != nullptr) {
            g_dbus_connection_close_sync(bus->connection, nullptr, nullptr);
            g_object_unref(bus->connection);
        }
    }
}

// A connection of our own rather than GLib's shared one: the shared one ends the whole process when its
// bus goes away, and the web view sends its own traffic over it.
GDBusConnection* DbusSessionLock::connect(Bus& bus) {
    if (bus.connection != nullptr) {
        if (g_dbus_connection_is_closed(bus.connection) == FALSE) {
            return bus.connection;
        }
        g_object_unref(bus.connection);
        bus.connection = nullptr;
    }
    std::string address;
    if (bus.address) {
        address = *bus.address;
    } else {
        GError* error = nullptr;
        gchar* found = g_dbus_address_get_for_bus_sync(bus.system ? G_BUS_TYPE_SYSTEM : G_BUS_TYPE_SESSION,
                                                       nullptr, &error);
        g_clear_error(&error);
        if (found == nullptr) {
            return nullptr;
        }
        address = found;
        g_free(found);
    }
    // Without a session bus GLib would start one of its own; that must not happen once a second.
    if (address.empty() || std::string_view(address).starts_with("autolaunch:")) {
        return nullptr;
    }
    GError* error = nullptr;
    bus.connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    return bus.connection;
}

std::optional<bool> DbusSessionLock::logind_locked_hint() {
    GDBusConnection* connection = connect(system_);
    if (connection == nullptr) {
        return std::nullopt;
    }
    const Variant reply =
        call(connection, "org.freedesktop.login1", kLogindSession, "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), "(v)");
    if (!reply) {
        return std::nullopt;
    }
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    const Variant value(boxed);
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) == FALSE) {
        return std::nullopt;
    }
    return g_variant_get_boolean(value.get()) != FALSE;
}

std::optional<bool> DbusSessionLock::screen_saver_active() {
    GDBusConnection* connection = connect(session_);
    if (connection == nullptr) {
        return std::nullopt;
    }
    const Variant reply = call(connection, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver", "GetActive", nullptr, "(b)");
    if (!reply) {
        return std::nullopt;
    }
    gboolean active = FALSE;
    g_variant_get(reply.get(), "(b)", &active);
    return active != FALSE;
}

bool DbusSessionLock::session_locked() {
    std::lock_guard lock(mutex_);
    if (const std::optional<bool> hint = logind_locked_hint()) {
        return *hint;
    }
    return screen_saver_active().value_or(false);
}

} // namespace vesmar_app::platform
