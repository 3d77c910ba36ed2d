/*
 * Looks up a host's IPv4 and IPv6 addresses on a detached thread while the caller waits for at
 * most `limit`. Both threads share one Pending, whose mutex covers `addresses`: the worker fills
 * it and notifies, the caller moves it out. A lookup that fails, finds nothing or comes too late
 * ends in the same error.
 */
#include "app/src/icons/resolver.h"

#include "app/src/messages/messages.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>

namespace vesmar_app::service_icons {
namespace {

struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::vector<IpAddress>> addresses; // set when the lookup ended; empty on failure
};

std::vector<IpAddress> lookup(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    std::vector<IpAddress> out;
    if (::getaddrinfo(host.c_str(), "443", &hints, &found) != 0) {
        return out;
    }
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            Ipv4Address v4{};
            std::memcpy(v4.data(), &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, 4);
            out.emplace_back(v4);
        } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            Ipv6Address v6{};
            std::memcpy(v6.data(), &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr, 16);
            out.emplace_back(v6);
        }
    }
    ::freeaddrinfo(found);
    return out;
}

} // namespace

vesmar_core::Result<std::vector<IpAddress>> resolve_host(const std::string& host,
                                                         std::chrono::milliseconds limit) {
    auto pending = std::make_shared<Pending>();
    // Both captures are copies: after a timeout the caller's `host` and its own pointer may be
    // gone while the lookup still runs.
    std::thread([pending, host] {
        auto addresses = lookup(host);
        const std::lock_guard lock(pending->mutex);
        pending->addresses = std::move(addresses);
        pending->done.notify_all();
    }).detach();
    std::unique_lock lock(pending->mutex);
    // The predicate is tested before the first sleep, so a result that is already there is not
    // missed, and `addresses` is dereferenced only once it is set.
    if (!pending->done.wait_for(lock, limit, [&] { return pending->addresses.has_value(); }) ||
        pending->addresses->empty()) {
        return vesmar_core::fail(messages::kServiceIconUnavailable);
    }
    return std::move(*pending->addresses);
}

} // namespace vesmar_app::service_icons
