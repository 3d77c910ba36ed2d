#pragma once
// Every operation that touches the sync folder's files directly: opening the chosen folder and its data
// subfolder once, reading all node files within fixed limits, creating a node file without replacing
// anything and reading it back, moving files into the data subfolder, and deleting a file only while
// its bytes are exactly the expected ones. Callers hold the storage lock.

#include "app/src/drive/folder_record.h"
#include "app/src/drive/known_nodes.h"
#include "app/src/drive/node.h"
#include "app/src/platform/folder_files.h"
#include "app/src/runtime/poisonable.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesmar_app::drive {

inline constexpr std::string_view kDataFolder = "Vesmar-gegevens";
inline constexpr std::size_t kMaxNodeBytes = 24'000'000;
inline constexpr std::size_t kMaxScanBytes = 256'000'000;
inline constexpr std::size_t kMaxCandidates = 4'000;
inline constexpr std::size_t kMaxNodes = 2'000;
// How often a scan reads the folder again while other devices change it under its eyes.
inline constexpr int kScanAttempts = 5;

// The chosen folder and its data subfolder, each opened once as a directory that is no link; every
// later step works relative to them.
struct OpenFolder {
    platform::Directory root;
    std::optional<platform::Directory> data; // absent while the subfolder does not exist

    // The directories to read: the chosen folder first, then the data subfolder when there is one.
    std::vector<const platform::Directory*> to_read() const;
};

// The folder to connect when the user picked `picked`: a data subfolder picked for the folder it lies
// in stands for that folder, since connecting the data subfolder itself would nest a second one inside
// it and organise the other devices' files away from where they read them.
std::filesystem::path sync_folder_of(platform::FileSystem& files, const std::filesystem::path& picked);

// `create`: make the data subfolder when it is missing. `no_path` is the caller's text for a record
// without a path.
vesmar_core::Result<OpenFolder> open_folder(platform::FileSystem& files, const Folder& folder, bool create,
                                            std::string_view no_path);

// All nodes of the folder in file-name order, or one text for the whole folder.
vesmar_core::Result<std::vector<Node>> scan(platform::FileSystem& files, const Folder& folder);
// The same, taking the nodes of files unchanged since an earlier scan from `known` rather than reading
// them again, and leaving `known` with what this scan found.
vesmar_core::Result<ScannedNodes> scan(platform::FileSystem& files, const Folder& folder,
                                       Poisonable<KnownNodes>& known);

// The stamp of each node file of the folder now, by `KnownNodes::key` in its order; files are not read.
vesmar_core::Result<std::vector<std::pair<std::string, platform::FileStamp>>>
node_stamps(platform::FileSystem& files, const Folder& folder);

// Creates `name` with `bytes` in `dir` without replacing anything.
vesmar_core::Status append_path(const platform::Directory& dir, std::string_view name,
                                std::string_view bytes);

// Writes the node's file into the data subfolder and reads it back.
vesmar_core::Status append(platform::FileSystem& files, const Folder& folder, const Node& node);

// Moves node and presence files from the chosen folder into the data subfolder.
vesmar_core::Status organize(platform::FileSystem& files, const Folder& folder);

namespace cleanup {
// Deletes each copy of `name` (in the chosen folder and the data subfolder) whose bytes are exactly
// `expected`; a copy with other bytes, or one replaced since it was read, stays.
vesmar_core::Status remove_exact(platform::FileSystem& files, const Folder& folder, std::string_view name,
                                 std::string_view expected);
} // namespace cleanup

} // namespace vesmar_app::drive
