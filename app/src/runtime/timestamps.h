#pragma once
// Time stamps that other subsystems put into records and file names.

#include "app/src/platform/clock.h"
#include "vesmar-core/src/messages/message.h"

#include <string>

namespace vesmar_app::timestamps {

// UTC RFC 3339: 2026-12-05T09:04:07Z, with "." and the nanoseconds (trailing zeros dropped) only when
// they are not zero. Fails outside the years 0 to 9999.
vesmar_core::Result<std::string> format_rfc3339(Clock::Wall time);
vesmar_core::Result<std::string> now(const Clock& clock);

// UTC date and time for file names: 2026-12-05-090407.
std::string format_export_stamp(Clock::Wall time);
std::string export_stamp(const Clock& clock);

} // namespace vesmar_app::timestamps
