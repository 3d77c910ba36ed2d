/*
 * Gathers the compiled-in configuration, permission list and asset table into the one Inputs value
 * that the host starts from. Texts are copied into owned strings, while the asset table is passed
 * as a pointer to a single object, through which later lookups reach serve_asset.
 */
#include "app/src/shell/compiled_inputs.h"

#include "app/src/shell/compiled_page.h"

#include <string>

namespace vesmar_app::shell {

namespace {

// The compiled-in table behind the host's asset interface. A path outside the table gets 404 and no
// body, exactly as the window serves nothing for it.
class CompiledAssets final : public vesmar_app::AssetTable {
public:
    vesmar_app::AssetResponse serve(std::string_view path) const override {
        auto served = serve_asset(compiled_asset_table(), compiled_app_config(), path);
        if (!served) {
            return {};
        }
        // The body is copied into a vector of its own, so the response does not depend on the
        // table's storage.
        return {.status = served->status,
                .headers = std::move(served->headers),
                .body = std::vector<std::uint8_t>(served->body.begin(), served->body.end())};
    }
};

// Static lifetime matters here: Inputs keeps only this object's address.
const CompiledAssets kAssets;

} // namespace

vesmar_app::Inputs compiled_inputs() {
    const AppConfig& config = compiled_app_config();
    const Permissions& permissions = compiled_permissions();
    vesmar_app::Inputs inputs{
        .config = {.identifier = std::string(config.identifier),
                   .product_name = std::string(config.product_name),
                   .version = std::string(config.version),
                   .window_label = std::string(config.main_window.label),
                   .package_description = std::string(config.package_description)},
        .permissions = {},
        .assets = &kAssets,
    };
    // Only command names go across; the event_listen and event_unlisten grants stay behind in
    // Permissions.
    for (std::string_view command : permissions.commands) {
        inputs.permissions.emplace_back(command);
    }
    return inputs;
}

} // namespace vesmar_app::shell
