#pragma once
// The shell's own application origin: the custom scheme from which the page is served, registered as
// secure (so the page runs in a secure context) and CORS-enabled (so module scripts load).

#include "app/src/shell/app_config.h"
#include "app/src/shell/asset_table.h"

#include <string_view>
#include <webkit2/webkit2.h>

namespace vesmar_app::shell {

inline constexpr std::string_view kAppScheme = "vesmar";
inline constexpr std::string_view kAppHost = "localhost";
// Every page document lives under this prefix, and nothing else is ever the app.
inline constexpr std::string_view kAppOriginPrefix = "vesmar://localhost/";
// The one address that takes a POST: a bridge request too large to go cheaply as a script message.
// The page's policy lets it connect here and nowhere else.
inline constexpr std::string_view kBridgeBodyUri = "vesmar://localhost/bridge";

// Whether `uri` is a document or resource of the app origin (scheme, host and the path's start).
bool is_app_uri(std::string_view uri);

// Registers the scheme on `context`, serving `table` with `config`'s policy by GET, and handing a POST
// to the bridge address to the requesting view's bridge. Both must outlive the context (they are the
// compiled-in objects).
void register_app_scheme(WebKitWebContext* context, const AssetTable& table, const AppConfig& config);

} // namespace vesmar_app::shell
