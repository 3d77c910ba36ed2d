#pragma once
// The command dispatcher: the one handler through which the page's named commands reach the native
// side.

#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <functional>
#include <string_view>

namespace vesmar_app {

class App;

// A reply is the JSON text the page receives as the command's value, or the error text it receives.
using JsonText = vesmar_core::SecureString;
using Reply = vesmar_core::Result<JsonText>;
// Accepts exactly one reply; it may be called on any thread.
using Responder = std::move_only_function<void(Reply)>;

// Matches `name` exactly against the table. When it is in the table, the call is handled: `args` and
// `respond` are taken and the reply follows (at once for a synchronous command). Otherwise nothing runs,
// nothing is taken and false is answered.
bool dispatch_command(App& app, std::string_view name, vesmar_core::Json& args, Responder& respond);

} // namespace vesmar_app
