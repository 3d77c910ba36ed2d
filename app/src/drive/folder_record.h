#pragma once
// The folder record `drive-folder.json`: which sync folder this device is connected to. Its id names
// this one connection, so choosing the same folder again starts afresh.

#include "app/src/record/record_home.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesmar_app::drive {

inline constexpr std::size_t kMaxFolderRecordBytes = 64'000;
inline constexpr std::string_view kFolderRecordFile = "drive-folder.json";

struct Folder {
    std::uint8_t version = 1;
    std::string id{};
    std::string label{};
    std::optional<std::string> bookmark{}; // read, never used; always written as null
    std::optional<std::string> path{};

    // {"version","id","label","bookmark","path"} in this order, without white space.
    std::string compact() const;
    // The stored text: "version", "id", "label" required, "bookmark" and "path" may be absent or null,
    // other keys skipped, a repeated key refused; valid only with version 1 and an id that is a UUID in
    // any of its text forms. The error is "Kies je Vesmar-map opnieuw.".
    static vesmar_core::Result<Folder> from_text(std::string_view text);
};

// A new connection to the folder at `path`: a fresh id, the last component of the path as its label.
Folder connect_folder(const std::filesystem::path& path);

// drive-folder.json beside vault.json.
vesmar_core::Result<std::filesystem::path> config_path(const RecordHome& home);

// The connected folder; none when none is chosen or synchronisation is paused. Takes no lock.
vesmar_core::Result<std::optional<Folder>> read_folder(const RecordHome& home);

// The connected folder for a command that needs one: "Kies eerst je Vesmar-map." when there is none.
vesmar_core::Result<Folder> connected_folder(const RecordHome& home);

} // namespace vesmar_app::drive
