/*
 * Runs a Python server script as a child process and gives tests the network rules that lead icon
 * downloads to it. The constructor writes the routes to a temporary folder, forks, and waits on a
 * pipe for the port, so a constructed object has a server that has announced itself. The same pipe
 * then carries the request log, which requests() gathers on demand, while rules() combines the
 * port and the test roots with a resolver of its own.
 */
#include "tests/app/icon_server.h"

#include "vesmar-core/src/formats/base64.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesmar_test {
namespace {

std::string read_text(const std::string& path) {
    // A file that cannot be opened yields an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string base64_of(const std::vector<std::uint8_t>& bytes) {
    return vesmar_core::encode_base64(bytes);
}

std::vector<std::uint8_t> icon_fixture(const std::string& name) {
    const std::string text = read_text(std::string(VESMAR_FIXTURES_DIR) + "/icons/" + name);
    return {text.begin(), text.end()};
}

IconServer::IconServer(const vesmar_core::Json& routes) {
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/vesmar-icon-server-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        throw std::runtime_error("no folder for the icon server");
    }
    folder_ = folder;
    const auto text = vesmar_core::dump_compact(routes);
    // The temporary stream is closed at the end of this statement, so the whole table is on disk
    // before the child starts.
    std::ofstream(folder_ + "/routes.json", std::ios::binary) << std::string_view(text->data(), text->size());
    roots_ = read_text(std::string(VESMAR_FIXTURES_DIR) + "/icons/test-roots.pem");

    int out[2];
    // Both ends close on exec; only the copy that dup2 makes on descriptor 1 survives in the
    // server.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for the icon server");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // The server goes with the test process, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out[1], 1);
        const std::string script = std::string(VESMAR_FIXTURES_DIR) + "/icon_server.py";
        const std::string cert = std::string(VESMAR_FIXTURES_DIR) + "/icons/server.pem";
        const std::string table = folder_ + "/routes.json";
        ::execl("/usr/bin/python3", "python3", script.c_str(), table.c_str(), cert.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    fd_ = out[0];
    // The first line is the port; it comes before any request.
    std::string line;
    // Reading byte by byte stops exactly at the newline and leaves any later log lines in the pipe
    // for requests(). If the child exits first, read returns 0 and the line stays empty.
    char c = 0;
    while (::read(fd_, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    if (line.empty()) {
        throw std::runtime_error("the icon server did not start");
    }
    port_ = static_cast<std::uint16_t>(std::stoi(line));
}

IconServer::~IconServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(fd_);
    std::filesystem::remove_all(folder_);
}

std::vector<vesmar_core::Json> IconServer::requests() {
    const std::lock_guard lock(mutex_);
    // Read what the server has logged; every request is logged before it is answered, so once a
    // download has returned its lines are there.
    for (;;) {
        // A zero timeout takes only what is already there, so the call never waits for another
        // request.
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0) {
            break;
        }
        char chunk[65536];
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
    // A chunk may end inside a line: after `{"a":1}\n{"b"` one value is parsed and `{"b"` stays in
    // pending_ for the next call.
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        if (auto value =
                vesmar_core::parse_json(pending_.substr(0, end), vesmar_core::DuplicateKeys::KeepLast)) {
            seen_.push_back(std::move(*value));
        }
        pending_.erase(0, end + 1);
    }
    // The full history since the start, not just the lines new to this call.
    return seen_;
}

vesmar_app::service_icons::NetworkRules
IconServer::rules(std::map<std::string, std::vector<vesmar_app::service_icons::IpAddress>> addresses) const {
    using namespace vesmar_app::service_icons;
    NetworkRules rules = NetworkRules::production();
    const Ipv4Address loopback{127, 0, 0, 1};
    rules.resolve = [addresses = std::move(addresses),
                     loopback](const std::string& host,
                               std::chrono::milliseconds) -> vesmar_core::Result<std::vector<IpAddress>> {
        // The caller's table goes first, so a test can give even a vesmar-icons.nl host another
        // address.
        if (const auto found = addresses.find(host); found != addresses.end()) {
            return found->second;
        }
        if (host.ends_with("vesmar-icons.nl")) {
            return std::vector<IpAddress>{loopback};
        }
        return vesmar_core::fail("unknown host");
    };
    // Loopback is admitted on top of the public addresses, since the test server is reached there.
    rules.allowed = [loopback](const IpAddress& address) {
        return address == IpAddress(loopback) || public_ip(address);
    };
    rules.roots = roots_;
    rules.port = port_;
    return rules;
}

} // namespace vesmar_test
