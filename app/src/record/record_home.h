#pragma once
// Where the vault record lies: the private data folder of the desktop under the build's application
// identifier, and the file system it is reached through. Every file of the host's own lies beside the
// record, so each of them is found, and read or written, from this.

#include "app/src/platform/data_folder.h"
#include "app/src/platform/file_system.h"

#include <string_view>

namespace vesmar_app {

struct RecordHome {
    std::string_view identifier;
    platform::DataFolder& data_folder;
    platform::FileSystem& files;
};

} // namespace vesmar_app
