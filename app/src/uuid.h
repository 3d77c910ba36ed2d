#pragma once
// UUID texts: the session ids the host draws, and the forms in which the page may name a draft.

#include <string>
#include <string_view>

namespace vesmar_app {

// A random version-4 UUID from the secure random source: 36 characters, lower-case, hyphenated.
std::string random_uuid();

// 32 hexadecimal digits in either letter case: bare, grouped 8-4-4-4-12 with hyphens, the grouped form
// in braces, or the grouped form behind "urn:uuid:" (prefix in any letter case).
bool is_uuid_text(std::string_view text);

} // namespace vesmar_app
