#pragma once
// The page's files as the window serves them. The window shell and the test host answer every asset
// request through this one table, so that the test host's answers carry the real headers.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesmar_app {

struct AssetResponse {
    int status = 404;
    // In the order in which they are sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

class AssetTable {
public:
    virtual ~AssetTable() = default;
    // The response for a request path such as "/" or "/index.html"; a path outside the table gets a
    // response without body.
    virtual AssetResponse serve(std::string_view path) const = 0;
};

} // namespace vesmar_app
