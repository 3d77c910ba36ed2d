#pragma once
// The loopback HTTPS server of the icon tests (tests/fixtures/icon_server.py) and the network rules
// that reach it: every name under vesmar-icons.nl resolves to 127.0.0.1 (a few to other addresses), the
// only trusted root is the test authority, and connections go to the server's port.

#include "app/src/icons/network_rules.h"
#include "vesmar-core/src/formats/json.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vesmar_test {

class IconServer {
public:
    // `routes` maps "host/path" to an answer, as icon_server.py describes.
    explicit IconServer(const vesmar_core::Json& routes);
    ~IconServer();
    IconServer(const IconServer&) = delete;
    IconServer& operator=(const IconServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Loopback allowed besides the public addresses; `addresses` names what a host resolves to when it
    // is not 127.0.0.1.
    vesmar_app::service_icons::NetworkRules
    rules(std::map<std::string, std::vector<vesmar_app::service_icons::IpAddress>> addresses = {}) const;
    // The requests the server has logged so far, each {"host", "path", "headers"}.
    std::vector<vesmar_core::Json> requests();

private:
    std::string folder_;
    std::string roots_;
    int fd_ = -1;
    std::string pending_;
    int pid_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<vesmar_core::Json> seen_;
};

// A body as the routes table carries it.
std::string base64_of(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> icon_fixture(const std::string& name);

} // namespace vesmar_test
