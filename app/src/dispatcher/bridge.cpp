/*
 * Checks a command's name against the permission list and passes an allowed call on to the
 * dispatcher, answering itself when either turns the name down.
 */
#include "app/src/dispatcher/bridge.h"

#include "app/src/dispatcher/app.h"

#include <algorithm>

namespace vesmar_app::bridge {

bool permitted(const App& app, std::string_view name) {
    return std::find(app.permissions.begin(), app.permissions.end(), name) != app.permissions.end();
}

void invoke(App& app, std::string_view name, vesmar_core::Json args, Responder respond) {
    if (!permitted(app, name)) {
        respond(vesmar_core::fail("command `" + std::string(name) + "` is not allowed"));
        return;
    }
    // A false result leaves `respond` unmoved, so it can still answer here; after true it is
    // spent.
    if (!dispatch_command(app, name, args, respond)) {
        respond(vesmar_core::fail("command `" + std::string(name) + "` not found"));
    }
}

} // namespace vesmar_app::bridge
