#include "app/src/drive/sync_folder.h"

#include "app/src/drive/presence.h"
#include "app/src/messages/drive.h"

#include <map>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace vesmar_app::drive {

using platform::Directory;
using platform::EntryKind;
using platform::FileError;
using vesmar_core::fail;
using vesmar_core::Result;
using vesmar_core::Status;

namespace {

bool folder_file_name(std::string_view name) {
    return valid_filename(name) || presence::valid_name(name);
}

// A plain file of at most the node limit, examined without following links: anything else under a
// folder file's name is refused.
// A plain file no larger than a node may be.
bool node_sized(const platform::EntryInfo& entry) {
    return entry.kind == EntryKind::Regular && static_cast<std::size_t>(entry.size) <= kMaxNodeBytes;
}

bool plain_entry(const Directory& dir, std::string_view name) {
    const auto entry = dir.examine(name);
    return entry && node_sized(*entry);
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

std::filesystem::path sync_folder_of(platform::FileSystem& files, const std::filesystem::path& picked) {
    const std::filesystem::path path = picked.has_filename() ? picked : picked.parent_path();
    if (path.filename() != kDataFolder || !path.has_parent_path()) {
        return picked;
    }
    // Only a real data subfolder of a real folder: the same directory reached both ways.
    auto chosen = Directory::open(files, path);
    auto parent = Directory::open(files, path.parent_path());
    if (!chosen || !parent) {
        return picked;
    }
    auto child = parent->open_child(kDataFolder);
    if (!child || !chosen->same_as(*child)) {
        return picked;
    }
    return path.parent_path();
}

Result<OpenFolder> open_folder(platform::FileSystem& files, const Folder& folder, bool create,
                               std::string_view no_path) {
    if (!folder.path) {
        return fail(no_path);
    }
    auto root = Directory::open(files, *folder.path);
    if (!root) {
        return fail(root.error() == FileError::NotPlain ? texts::kChooseTheFolderAgain
                                                        : texts::kFolderUnavailable);
    }
    OpenFolder open{.root = std::move(*root), .data = std::nullopt};
    auto data = create ? open.root.make_child(kDataFolder) : open.root.open_child(kDataFolder);
    if (data) {
        open.data = std::move(*data);
        return open;
    }
    if (data.error() == FileError::Missing && !create) {
        return open;
    }
    // A link or junction of that name is refused as foreign; a plain file stops only the writes.
    const auto entry = open.root.examine(kDataFolder);
    if (create && (!entry || entry->kind != EntryKind::Link)) {
        return fail(texts::kDataFolderNotMade);
    }
    return fail(texts::kFailure);
}

namespace {

// One node file name of the folder: the bytes read in this scan, or the cache's entry for the file that
// still stands unchanged; and where each copy of that name lies.
struct Candidate {
    struct Copy {
        std::size_t dir;
        platform::FileStamp stamp;
        bool known;
    };
    std::string bytes{};
    const KnownNodes::Entry* known = nullptr;
    std::vector<Copy> copies{};

    std::size_t size() const { return known != nullptr ? known->bytes : bytes.size(); }
    std::string file_digest() const { return known != nullptr ? known->digest : digest(bytes); }
};

bool same_bytes(const Candidate& a, const Candidate& b) {
    if (a.size() != b.size()) {
        return false;
    }
    if (a.known == nullptr && b.known == nullptr) {
        return a.bytes == b.bytes;
    }
    return a.file_digest() == b.file_digest();
}

// The node files' names of each directory, in listing order.
using Listings = std::vector<std::vector<std::string>>;

Result<Listings> list_nodes(const std::vector<const Directory*>& dirs) {
    Listings out;
    for (const Directory* dir : dirs) {
        auto names = dir->list();
        if (!names) {
            return fail(names.error() == FileError::Incomplete ? texts::kFolderIncomplete
                                                               : texts::kFolderUnavailable);
        }
        std::erase_if(*names, [](const std::string& name) { return !valid_filename(name); });
        out.push_back(std::move(*names));
    }
    return out;
}

// What the first pass over the listed files found.
struct FirstPass {
    std::map<std::string, Candidate> candidates{};
    std::size_t total = 0;
    std::size_t count = 0;
    std::size_t known_copies = 0;
    // A listed file was gone when it was looked at: another device's compaction deleted it, or its
    // organising moved it. Such a scan does not see the folder as it stands.
    bool vanished = false;
};

Result<FirstPass> read_candidates(const std::vector<const Directory*>& dirs, const Listings& listings,
                                  KnownNodes* known) {
    FirstPass pass;
    for (std::size_t d = 0; d < dirs.size(); ++d) {
        const Directory* dir = dirs[d];
        for (const auto& name : listings[d]) {
            const auto entry = dir->examine(name);
            if (!entry) {
                if (entry.error() == FileError::Missing) {
                    pass.vanished = true;
                    continue;
                }
                return fail(texts::kFailure);
            }
            pass.total += static_cast<std::size_t>(entry->size);
            if (entry->kind != EntryKind::Regular || static_cast<std::size_t>(entry->size) > kMaxNodeBytes ||
                pass.total > kMaxScanBytes || pass.count >= kMaxCandidates) {
                return fail(texts::kFailure);
            }
            ++pass.count;
            Candidate found;
            found.known = known != nullptr ? known->find(d, name, entry->stamp) : nullptr;
            if (found.known != nullptr) {
                found.copies.push_back({.dir = d, .stamp = entry->stamp, .known = true});
                ++pass.known_copies;
            } else {
                auto read = dir->read_regular(name, kMaxNodeBytes);
                if (!read && read.error() == FileError::Missing) {
                    pass.vanished = true;
                    continue;
                }
                if (!read) {
                    // A cloud drive's file whose content has not arrived fails to read; a pipe or a link
                    // swapped in since it was examined is refused.
                    return fail(read.error() == FileError::NotPlain || read.error() == FileError::TooLarge
                                    ? texts::kFailure
                                    : texts::kNotDownloaded);
                }
                found.bytes = std::move(read->bytes);
                found.copies.push_back({.dir = d, .stamp = read->stamp(), .known = false});
            }
            const auto it = pass.candidates.find(name);
            if (it == pass.candidates.end()) {
                pass.candidates.emplace(name, std::move(found));
            } else if (same_bytes(it->second, found)) {
                it->second.copies.push_back(found.copies.front());
            } else {
                return fail(texts::kFailure);
            }
        }
    }
    return pass;
}

// Other devices write and compact the folder at any moment, and a listing taken while they do may hold
// a node file that is gone by the time it is read, or miss the checkpoint that retired it: the files
// are read until one pass finds every listed file and the folder lists the same names after it, so
// that the history found is one the folder really held. A folder still changing after the last attempt
// is not read at all: part of a history could be taken for all of it.
Result<FirstPass> read_settled(const std::vector<const Directory*>& dirs, KnownNodes* known) {
    for (int attempt = 1; attempt <= kScanAttempts; ++attempt) {
        auto listings = list_nodes(dirs);
        if (!listings) {
            return std::unexpected(listings.error());
        }
        auto pass = read_candidates(dirs, *listings, known);
        if (!pass) {
            return pass;
        }
        if (pass->vanished) {
            continue;
        }
        auto after = list_nodes(dirs);
        if (!after) {
            return std::unexpected(after.error());
        }
        if (*after == *listings) {
            return pass;
        }
    }
    return fail(texts::kFolderIncomplete);
}

Result<ScannedNodes> scan_with(platform::FileSystem& files, const Folder& folder, KnownNodes* known) {
    // Read before any file is stamped. A file changed within the grain of the file system's times may
    // change again under the same stamp: it is read afresh by the next scan.
    const timespec since = files.file_clock();
    auto open = open_folder(files, folder, false, texts::kChooseFolderAgain);
    if (!open) {
        return std::unexpected(open.error());
    }
    auto read = read_settled(open->to_read(), known);
    if (!read) {
        return std::unexpected(read.error());
    }
    std::map<std::string, Candidate>& candidates = read->candidates;
    const std::size_t total = read->total;
    const std::size_t count = read->count;
    const std::size_t known_copies = read->known_copies;
    if (candidates.size() > kMaxNodes) {
        return fail(texts::kTooManyVersions);
    }
    // Every file the cache knows is there unchanged and there is no other: the last scan's nodes are
    // this scan's, every check below having passed on exactly these bytes.
    if (known != nullptr && known->nodes() != nullptr && count == known_copies && count == known->size()) {
        return known->nodes();
    }
    const bool keep = known != nullptr && total <= kMaxKnownBytes;
    KnownNodes::Entries entries;
    auto nodes = std::make_shared<std::vector<Node>>();
    nodes->reserve(candidates.size());
    std::size_t read_total = 0;
    while (!candidates.empty()) {
        // Each file's bytes are dropped as soon as its node is read, so the folder is held about once.
        auto first = candidates.extract(candidates.begin());
        const std::string& name = first.key();
        Candidate& candidate = first.mapped();
        read_total += candidate.size();
        if (candidate.size() > kMaxNodeBytes || read_total > kMaxScanBytes || !valid_filename(name)) {
            return fail(texts::kFailure);
        }
        if (candidate.known != nullptr) {
            // Its bytes passed every check below when they were read, and they have not changed since.
            nodes->push_back(known->node(*candidate.known));
        } else {
            auto node = Node::from_bytes(candidate.bytes);
            if (!node) {
                return fail(texts::kFailure);
            }
            if (auto valid = validate_node(*node); !valid) {
                return std::unexpected(valid.error());
            }
            if (node_filename(node->body.id) != name) {
                return fail(texts::kFailure);
            }
            nodes->push_back(std::move(*node));
        }
        if (keep) {
            const std::string file_digest = candidate.file_digest();
            for (const auto& copy : candidate.copies) {
                if (!copy.stamp.settled(since)) {
                    continue;
                }
                entries.insert_or_assign(KnownNodes::key(copy.dir, name),
                                         KnownNodes::Entry{.stamp = copy.stamp,
                                                           .bytes = candidate.size(),
                                                           .digest = file_digest,
                                                           .index = nodes->size() - 1});
            }
        }
    }
    if (keep) {
        known->replace(std::move(entries), nodes);
    } else if (known != nullptr) {
        known->clear();
    }
    return nodes;
}

} // namespace

Result<std::vector<Node>> scan(platform::FileSystem& files, const Folder& folder) {
    auto nodes = scan_with(files, folder, nullptr);
    if (!nodes) {
        return std::unexpected(nodes.error());
    }
    return std::move(**nodes);
}

Result<std::vector<std::pair<std::string, platform::FileStamp>>> node_stamps(platform::FileSystem& files,
                                                                             const Folder& folder) {
    auto open = open_folder(files, folder, false, texts::kChooseFolderAgain);
    if (!open) {
        return std::unexpected(open.error());
    }
    const auto dirs = open->to_read();
    auto listings = list_nodes(dirs);
    if (!listings) {
        return std::unexpected(listings.error());
    }
    std::map<std::string, platform::FileStamp, std::less<>> stamps;
    for (std::size_t d = 0; d < dirs.size(); ++d) {
        for (const auto& name : (*listings)[d]) {
            const auto entry = dirs[d]->examine(name);
            if (!entry) {
                return fail(texts::kFailure);
            }
            stamps.emplace(KnownNodes::key(d, name), entry->stamp);
        }
    }
    return std::vector<std::pair<std::string, platform::FileStamp>>(stamps.begin(), stamps.end());
}

Result<ScannedNodes> scan(platform::FileSystem& files, const Folder& folder, Poisonable<KnownNodes>& known) {
    std::optional<Poisonable<KnownNodes>::Guard> cache(known.lock());
    if (cache->poisoned()) {
        return scan_with(files, folder, nullptr);
    }
    try {
        return scan_with(files, folder, &**cache);
    } catch (const std::bad_alloc&) {
        // Released here rather than while the failure unwinds, which would leave the cache unusable
        // for the rest of the run; emptied, since the failure may have struck halfway through.
        (*cache)->clear();
        cache.reset();
        throw;
    }
}

Status append_path(const Directory& dir, std::string_view name, std::string_view bytes) {
    if (!folder_file_name(name)) {
        return fail(texts::kFailure);
    }
    dir.remove_stale_temporaries();
    const auto created = dir.create_new(name, bytes);
    if (created) {
        return {};
    }
    switch (created.error()) {
    case FileError::NotWritable:
        return fail(texts::kFolderNotWritable);
    case FileError::WriteFailed:
    case FileError::NotFlushed:
        return fail(texts::kWriteFailed);
    default:
        break;
    }
    return fail(texts::kNotStoredSafely);
}

Status append(platform::FileSystem& files, const Folder& folder, const Node& node) {
    const std::string name = node_filename(node.body.id);
    const std::string bytes = node.compact();
    if (bytes.size() > kMaxNodeBytes) {
        return fail(texts::kFailure);
    }
    auto open = open_folder(files, folder, true, texts::kChooseMapAgain);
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

Status organize(platform::FileSystem& files, const Folder& folder) {
    auto open = open_folder(files, folder, true, texts::kChooseMapAgain);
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
        if (!target && target.error() != FileError::Missing) {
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
        if (const auto removed = root.remove_exact(name, source->identity);
            !removed && removed.error() != FileError::Changed) {
            return fail(texts::kFailure);
        }
    }
    return {};
}

Status cleanup::remove_exact(platform::FileSystem& files, const Folder& folder, std::string_view name,
                             std::string_view expected) {
    if (!folder_file_name(name) || !folder.path) {
        return fail(texts::kFailure);
    }
    auto open = open_folder(files, folder, false, texts::kFailure);
    if (!open) {
        return std::unexpected(open.error());
    }
    for (const Directory* dir : open->to_read()) {
        // Nothing there, or a link that leads nowhere: nothing to remove in this directory.
        if (!dir->reaches(name)) {
            continue;
        }
        const auto entry = dir->examine(name);
        if (!entry && entry.error() == FileError::Missing) {
            continue; // removed meanwhile
        }
        if (!entry || !node_sized(*entry)) {
            return fail(texts::kFailure);
        }
        auto read = read_plain(*dir, name);
        if (!read) {
            return std::unexpected(read.error());
        }
        if (read->bytes != expected) {
            continue;
        }
        if (const auto removed = dir->remove_exact(name, read->identity);
            !removed && removed.error() != FileError::Changed) {
            return fail(texts::kFailure);
        }
    }
    return {};
}

} // namespace vesmar_app::drive
