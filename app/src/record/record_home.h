#pragma once
// Where the vault record lies: the private data folder of the desktop under the build's application
// identifier. Every file of the host's own lies beside the record, so each of them is found from this.

#include "app/src/platform/data_folder.h"

#include <string_view>

namespace vesmar_app {

struct RecordHome {
    std::string_view identifier;
    platform::DataFolder& data_folder;
};

} // namespace vesmar_app
