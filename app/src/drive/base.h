#pragma once
// The last synchronised state of the folder, kept in the vault record's `meta` under "drive": what the
// next run compares the local vault and the folder's heads with.

#include "vesmar-core/src/formats/json.h"

#include <optional>
#include <string>
#include <vector>

namespace vesmar_app::drive {

struct Base {
    std::string folder_id{};
    std::vector<std::string> heads{};
    std::optional<std::string> base_data{}; // the fingerprint of the envelope left as the local vault

    // {"baseData","folderId","heads"}; `baseData` null when none.
    vesmar_core::Json to_value() const;
    // The base under `meta` "drive"; the empty base for anything that does not read as one.
    static Base from_meta(const vesmar_core::Json& meta);
};

} // namespace vesmar_app::drive
