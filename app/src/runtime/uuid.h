#pragma once
// The session ids and tickets the host draws. Which texts count as a UUID is the core's rule
// (vesmar_core::is_uuid_text).

#include <string>

namespace vesmar_app {

// A random version-4 UUID from the secure random source: 36 characters, lower-case, hyphenated.
std::string random_uuid();

} // namespace vesmar_app
