#include "app/src/drive/sync_folder.h"

#include "app/src/drive/presence.h"
#include "app/src/messages/drive.h"

#include <map>

namespace vesmar_app::drive {

using platform::Directory;
using platform::EntryKind;
using platform::Failure;
using vesmar_core::fail;
using vesmar_core::Result;
using vesmar_core::Status;

namespace {

bool folder_file_name(std::string_view name) {
    return valid_filename(name) || presence::valid_name(name);
}

// A plain file of at most the node limit, examined without following links: anything else under a
// folder file's name is refused.
bool plain_entry(const Directory& dir, std::string_view name) {
    const auto entry = dir.examine(name);
    return entry && entry->kind == EntryKind::Regular &&
           static_cast<std::size_t>(entry->size) <= kMaxNodeBytes;
}

Result<platform::FileBytes> read_plain(const Directory& dir, std::string_view name) {
    auto read = dir.read_regular(name, kMaxNodeBytes);
    if (!read) {
        return fail(texts::kFailure);
    }
    return std::move(*read);
}

} // namespace

std::vector<const Directory*> OpenFolder::to_read() const {
    std::vector<const Directory*> out{&root};
    if (data) {
        out.push_back(&*data);
    }
    return out;
}

Result<OpenFolder> open_folder(const Folder& folder, bool create, std::string_view no_path) {
    if (!folder.path) {
        return fail(no_path);
    }
    auto root = Directory::open(*folder.path);
    if (!root) {
        return fail(root.error() == Failure::NotRegular ? texts::kChooseTheFolderAgain
                                                        : texts::kFolderUnavailable);
    }
    OpenFolder open{.root = std::move(*root), .data = std::nullopt};
    auto data = create ? open.root.make_child(kDataFolder) : open.root.open_child(kDataFolder);
    if (data) {
        open.data = std::move(*data);
        return open;
    }
    if (data.error() == Failure::Missing && !create) {
        return open;
    }
    // A link or junction of that name is refused as foreign; a plain file stops only the writes.
    const auto entry = open.root.examine(kDataFolder);
    if (create && (!entry || entry->kind != EntryKind::Link)) {
        return fail(texts::kDataFolderNotMade);
    }
    return fail(texts::kFailure);
}

Result<std::vector<Node>> scan(const Folder& folder) {
    auto open = open_folder(folder, false, texts::kChooseFolderAgain);
    if (!open) {
        return std::unexpected(open.error());
    }
    std::map<std::string, std::string> candidates;
    std::size_t total = 0;
    std::size_t count = 0;
    for (const Directory* dir : open->to_read()) {
        auto names = dir->list();
        if (!names) {
            return fail(texts::kFolderUnavailable);
        }
        for (const auto& name : *names) {
            if (!valid_filename(name)) {
                continue;
            }
            const auto entry = dir->examine(name);
            if (!entry) {
                return fail(texts::kFailure);
            }
            total += static_cast<std::size_t>(entry->size);
            if (entry->kind != EntryKind::Regular || static_cast<std::size_t>(entry->size) > kMaxNodeBytes ||
                total > kMaxScanBytes || count >= kMaxCandidates) {
                return fail(texts::kFailure);
            }
            ++count;
            auto read = dir->read_regular(name, kMaxNodeBytes);
            if (!read) {
                // A cloud drive's file whose content has not arrived fails to read; a pipe or a link
                // swapped in since it was examined is refused.
                return fail(read.error() == Failure::NotRegular || read.error() == Failure::TooLarge
                                ? texts::kFailure
                                : texts::kNotDownloaded);
            }
            const auto [it, inserted] = candidates.try_emplace(name, std::move(read->bytes));
            if (!inserted && it->second != read->bytes) {
                return fail(texts::kFailure);
            }
        }
    }
    if (candidates.size() > kMaxNodes) {
        return fail(texts::kTooManyVersions);
    }
    std::vector<Node> nodes;
    nodes.reserve(candidates.size());
    std::size_t read_total = 0;
    while (!candidates.empty()) {
        // Each file's bytes are dropped as soon as its node is read, so the folder is held about once.
        const auto first = candidates.begin();
        const std::string name = first->first;
        const std::string bytes = std::move(first->second);
        candidates.erase(first);
        read_total += bytes.size();
        if (bytes.size() > kMaxNodeBytes || read_total > kMaxScanBytes || !valid_filename(name)) {
            return fail(texts::kFailure);
        }
        auto node = Node::from_bytes(bytes);
        if (!node) {
            return fail(texts::kFailure);
        }
        if (auto valid = validate_node(*node); !valid) {
            return std::unexpected(valid.error());
        }
        if (node_filename(node->body.id) != name) {
            return fail(texts::kFailure);
        }
        nodes.push_back(std::move(*node));
    }
    return nodes;
}

Status append_path(const Directory& dir, std::string_view name, std::string_view bytes) {
    if (!folder_file_name(name)) {
        return fail(texts::kFailure);
    }
    dir.remove_stale_temporaries();
    switch (dir.create_new(name, bytes)) {
    case platform::Created::Done:
        return {};
    case platform::Created::NotWritable:
        return fail(texts::kFolderNotWritable);
    case platform::Created::WriteFailed:
        return fail(texts::kWriteFailed);
    case platform::Created::Exists:
    case platform::Created::MoveFailed:
        break;
    }
    return fail(texts::kNotStoredSafely);
}

Status append(const Folder& folder, const Node& node) {
    const std::string name = node_filename(node.body.id);
    const std::string bytes = node.compact();
    if (bytes.size() > kMaxNodeBytes) {
        return fail(texts::kFailure);
    }
    auto open = open_folder(folder, true, texts::kChooseMapAgain);
    if (!open) {
        return std::unexpected(open.error());
    }
    if (auto written = append_path(*open->data, name, bytes); !written) {
        return written;
    }
    auto back = open->data->read_regular(name, kMaxNodeBytes);
    if (!back || back->bytes != bytes) {
        return fail(texts::kFailure);
    }
    return {};
}

Status organize(const Folder& folder) {
    auto open = open_folder(folder, true, texts::kChooseMapAgain);
    if (!open) {
        return std::unexpected(open.error());
    }
    const Directory& root = open->root;
    const Directory& data = *open->data;
    auto names = root.list();
    if (!names) {
        return fail(texts::kFailure);
    }
    for (const auto& name : *names) {
        if (!folder_file_name(name)) {
            continue;
        }
        if (!plain_entry(root, name)) {
            return fail(texts::kFailure);
        }
        const auto target = data.examine(name);
        if (!target && target.error() != Failure::Missing) {
            return fail(texts::kFailure);
        }
        auto source = read_plain(root, name);
        if (!source) {
            return std::unexpected(source.error());
        }
        if (!target) {
            if (auto written = append_path(data, name, source->bytes); !written) {
                return written;
            }
        } else if (!plain_entry(data, name)) {
            return fail(texts::kFailure);
        }
        auto copy = read_plain(data, name);
        if (!copy) {
            return std::unexpected(copy.error());
        }
        if (copy->bytes != source->bytes) {
            if (!target) {
                return fail(texts::kFailure);
            }
            // Two different files of one name: both stay until one of them is gone.
            continue;
        }
        if (root.remove_exact(name, source->identity) == platform::Removed::Failed) {
            return fail(texts::kFailure);
        }
    }
    return {};
}

Status cleanup::remove_exact(const Folder& folder, std::string_view name, std::string_view expected) {
    if (!folder_file_name(name) || !folder.path) {
        return fail(texts::kFailure);
    }
    auto open = open_folder(folder, false, texts::kFailure);
    if (!open) {
        return std::unexpected(open.error());
    }
    for (const Directory* dir : open->to_read()) {
        const auto entry = dir->examine(name);
        if (!entry) {
            if (entry.error() == Failure::Missing) {
                continue;
            }
            return fail(texts::kFailure);
        }
        if (!plain_entry(*dir, name)) {
            return fail(texts::kFailure);
        }
        auto read = read_plain(*dir, name);
        if (!read) {
            return std::unexpected(read.error());
        }
        if (read->bytes == expected && dir->remove_exact(name, read->identity) == platform::Removed::Failed) {
            return fail(texts::kFailure);
        }
    }
    return {};
}

} // namespace vesmar_app::drive
