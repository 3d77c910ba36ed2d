#pragma once
// Name resolution for icon downloads through the system's resolver, under a time limit of our own: the
// system call itself cannot be interrupted, so it runs on a thread of its own that is left to finish
// alone when the limit strikes first.

#include "app/src/icons/hosts.h"
#include "vesmar-core/src/messages/message.h"

#include <chrono>
#include <string>
#include <vector>

namespace vesmar_app::service_icons {

vesmar_core::Result<std::vector<IpAddress>> resolve_host(const std::string& host,
                                                         std::chrono::milliseconds limit);

} // namespace vesmar_app::service_icons
