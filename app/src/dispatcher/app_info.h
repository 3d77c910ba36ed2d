#pragma once
// What the page learns about the program before anything else: its name, version, language and the
// facilities this edition offers.

#include "vesmar-core/src/formats/json.h"

namespace vesmar_app {

struct Config;
namespace platform {
class DataFolder;
} // namespace platform

// The interface language is the one stored setting it reads.
vesmar_core::Json app_info(const Config& config, const platform::DataFolder& data_folder);
vesmar_core::Json device_status();

} // namespace vesmar_app
