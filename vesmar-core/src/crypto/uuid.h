#pragma once
// The ids the program draws: session ids, tickets, item ids and temporary file names. Which texts count
// as a UUID is the item model's rule (is_uuid_text).

#include <string>

namespace vesmar_core::crypto {

// A random version-4 UUID from the secure random source: 36 characters, lower-case, hyphenated.
std::string random_uuid();

} // namespace vesmar_core::crypto
