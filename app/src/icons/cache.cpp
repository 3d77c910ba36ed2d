/*
 * Keeps icon lookups on disk, one encrypted file per host, in a folder beside the record. A cache
 * key derived from the session key both names the files and seals them, so the same key and the
 * same host spelling are needed to find and open an entry. Reading turns any failure into a plain
 * miss and leaves the age of the entry to the caller, who asks `fresh`. Writing seals the entry,
 * stores it through a folder held open, then deletes the oldest entries until the folder is within
 * its limits.
 */
#include "app/src/icons/cache.h"

#include "app/src/icons/raster.h"
#include "app/src/messages/messages.h"
#include "app/src/platform/data_folder.h"
#include "app/src/platform/own_folder.h"
#include "app/src/platform/read_file.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/record.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/formats/labels.h"
#include "vesmar-core/src/formats/lower_hex.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vesmar_app::service_icons {
namespace {

namespace crypto = vesmar_core::crypto;
using vesmar_core::Json;

constexpr std::string_view kCacheFolder = "service-icons";
constexpr std::string_view kEntrySuffix = ".icon";
// 64 hex digits of a 32-byte digest plus the five characters of ".icon".
constexpr std::size_t kEntryNameLength = 69;
constexpr std::size_t kMaxEntryFile = 600'000;
constexpr std::size_t kMaxSealed = 600'000;
// Ages are in seconds, the unit `stamp` returns: an image stays fresh for 30 days, a recorded
// absence for 15 minutes.
constexpr std::uint64_t kImageFreshness = 2'592'000;
constexpr std::uint64_t kEmptyFreshness = 900;
constexpr std::uint64_t kFutureTolerance = 60;

crypto::Bytes host_bytes(std::string_view host) {
    return crypto::as_bytes(host);
}

// Binds an entry to its host: label, a zero byte, then the host. Sealing and opening must build
// the same bytes, so a file moved to the name of another host fails authentication.
std::vector<std::uint8_t> associated_data(std::string_view host) {
    std::vector<std::uint8_t> aad(vesmar_core::labels::kIconCacheEntry.begin(),
                                  vesmar_core::labels::kIconCacheEntry.end());
    aad.push_back(0);
    aad.insert(aad.end(), host.begin(), host.end());
    return aad;
}

// The members of `object` must be exactly those allowed, each once (the strict reader refuses repeats).
bool only_members(const Json& object, std::initializer_list<std::string_view> allowed) {
    // A missing member passes here, so callers check presence themselves: `read_cache` by the
    // member count, `parse_cached` by looking each one up.
    return std::all_of(object.items().begin(), object.items().end(), [&](const auto& member) {
        return std::find(allowed.begin(), allowed.end(), std::string_view(member.key())) != allowed.end();
    });
}

// Reads the decrypted text of an entry. An empty result means the text is unusable; a result
// without an image is a valid entry that records there was none.
std::optional<Cached> parse_cached(std::string_view text) {
    auto value = vesmar_core::parse_json(text, vesmar_core::DuplicateKeys::Refuse);
    if (!value || !value->is_object() || !only_members(*value, {"saved_at", "image"})) {
        return std::nullopt;
    }
    const auto saved = value->find("saved_at");
    const auto stamp = saved == value->end() ? std::nullopt : vesmar_core::plain_unsigned(*saved);
    if (!stamp) {
        return std::nullopt;
    }
    Cached entry{*stamp, std::nullopt};
    // An absent image and a null one are read alike, as no image.
    if (const auto image = value->find("image"); image != value->end() && !image->is_null()) {
        if (!image->is_string()) {
            return std::nullopt;
        }
        const auto& text_form = image->get_ref<const vesmar_core::SecureString&>();
        // Decoded just to check its size and that it looks like a PNG; the entry keeps the base64
        // text.
        auto png = vesmar_core::decode(std::string_view(text_form.data(), text_form.size()));
        if (!png || png->size() > kMaxIconPng || !looks_like_png(*png)) {
            return std::nullopt;
        }
        entry.image = std::string(text_form.data(), text_form.size());
    }
    return entry;
}

bool is_entry_name(std::string_view name) {
    // The length is tested first, which keeps the 64-character range inside the name.
    return name.size() == kEntryNameLength && name.ends_with(kEntrySuffix) &&
           std::all_of(name.begin(), name.begin() + 64, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// What pruning needs to know of a file: its name to delete it, its modification time to order it
// and its size for the total.
struct Counted {
    std::string name;
    timespec written;
    std::uint64_t size;
};

bool older(const Counted& a, const Counted& b) {
    return a.written.tv_sec != b.written.tv_sec ? a.written.tv_sec < b.written.tv_sec
                                                : a.written.tv_nsec < b.written.tv_nsec;
}

// The entries of the held folder, or nothing when the listing fails at its start or part way: pruning
// by half a listing could delete entries that are not the oldest. Everything here answers by its return
// value, never by an exception: pruning runs inside the session table's work.
std::optional<std::vector<Counted>> list_entries(const platform::Fd& folder) {
    // A second descriptor for the same folder, because `fdopendir` takes over the one it is given
    // and `closedir` closes it; the caller's stays open.
    const int list_fd = ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) {
        return std::nullopt;
    }
    DIR* dir = ::fdopendir(list_fd);
    // On failure the descriptor still belongs to this function, which must close it.
    if (dir == nullptr) {
        ::close(list_fd);
        return std::nullopt;
    }
    std::vector<Counted> entries;
    bool listed = true;
    for (;;) {
        // `readdir` returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) {
            listed = errno == 0;
            break;
        }
        if (!is_entry_name(item->d_name)) {
            continue;
        }
        struct stat info {};
        // A file that vanished since it was listed is skipped, as are folders and links, so none
        // of them counts towards the limits.
        if (::fstatat(folder.get(), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode) ||
            S_ISLNK(info.st_mode)) {
            continue;
        }
        entries.push_back({item->d_name, info.st_mtim, static_cast<std::uint64_t>(info.st_size)});
    }
    ::closedir(dir);
    if (!listed) {
        return std::nullopt;
    }
    return entries;
}

// Deletes from the oldest on until both the count and the byte total are within limits. With a
// byte limit of 45 and files of 10, 20 and 30, oldest first, the total goes 60, 50, 30 and the
// newest stays.
vesmar_core::Status prune(const platform::Fd& folder) {
    auto entries = list_entries(folder);
    if (!entries) {
        return vesmar_core::fail(messages::kServiceIconUnavailable);
    }
    std::stable_sort(entries->begin(), entries->end(), older);
    std::size_t count = entries->size();
    std::uint64_t total = 0;
    for (const auto& entry : *entries) {
        total += entry.size;
    }
    for (const auto& entry : *entries) {
        if (count <= kMaxEntryFiles && total <= kMaxEntryBytes) {
            break;
        }
        // A file that cannot be deleted still counts, so the loop goes on to the next oldest.
        if (::unlinkat(folder.get(), entry.name.c_str(), 0) == 0) {
            --count;
            total -= std::min(total, entry.size);
        }
    }
    return {};
}

} // namespace

// At now = 1000, a stamp of 1060 is accepted with age 0, while 1061 is too far ahead and counts as
// stale. An entry without an image saved at 100 has age 900 and is stale; one saved at 101 is
// still fresh.
bool Cached::fresh(std::uint64_t now) const {
    if (saved_at > now + kFutureTolerance) {
        return false;
    }
    const std::uint64_t age = now > saved_at ? now - saved_at : 0;
    return age < (image ? kImageFreshness : kEmptyFreshness);
}

// The same session key gives the same cache key, so entries stay readable across sessions that
// share it.
CacheKey cache_key(const vesmar_core::Session& session) {
    return {crypto::hmac_sha256(session.key(), {crypto::as_bytes(vesmar_core::labels::kIconCacheKey)})};
}

// A keyed digest, so the folder listing does not show the hosts. The host is hashed byte for byte:
// two spellings that differ in case give two entries.
std::string cache_name(const CacheKey& key, std::string_view host) {
    const std::uint8_t zero = 0;
    const auto digest = crypto::hmac_sha256(
        key.bytes.span(),
        {crypto::as_bytes(vesmar_core::labels::kIconFileName), {&zero, 1}, host_bytes(host)});
    std::string name;
    vesmar_core::lower_hex(name, digest.span());
    name += kEntrySuffix;
    return name;
}

vesmar_core::Result<std::filesystem::path> cache_dir(const RecordHome& home) {
    auto record = private_record_path(home);
    if (!record) {
        return std::unexpected(record.error());
    }
    return record->parent_path() / kCacheFolder;
}

std::optional<Cached> read_cache(platform::FileSystem& files, const std::filesystem::path& folder,
                                 const CacheKey& key, std::string_view host) {
    // Reading never creates the folder; a link in its place is not followed.
    const auto held = platform::open_own_folder(files, folder, false);
    if (!held) {
        return std::nullopt;
    }
    // read_file opens only a plain file, never through a link, and reads at most the bound.
    auto text = platform::read_file(files, platform::held_path(*held) / cache_name(key, host), kMaxEntryFile);
    if (!text) {
        return std::nullopt;
    }
    auto file = vesmar_core::parse_json(*text, vesmar_core::DuplicateKeys::Refuse);
    // Three members, no repeats and no other names together mean that all three are present, which
    // the `at` calls below rely on.
    if (!file || !file->is_object() || file->size() != 3 || !only_members(*file, {"version", "iv", "data"})) {
        return std::nullopt;
    }
    const auto version = vesmar_core::plain_unsigned(file->at("version"));
    const auto& iv = file->at("iv");
    const auto& data = file->at("data");
    // An empty optional also differs from 1, so a version that is not a plain unsigned number is
    // refused here too.
    if (version != 1 || !iv.is_string() || !data.is_string()) {
        return std::nullopt;
    }
    const auto& iv_text = iv.get_ref<const vesmar_core::SecureString&>();
    const auto& data_text = data.get_ref<const vesmar_core::SecureString&>();
    auto nonce = vesmar_core::decode(std::string_view(iv_text.data(), iv_text.size()), crypto::kNonceSize);
    auto sealed =
        vesmar_core::decode_base64_secure(std::string_view(data_text.data(), data_text.size()), kMaxSealed);
    // The tag length is subtracted from this size below, and a shorter buffer would wrap around.
    if (!nonce || !sealed || sealed->size() < crypto::kTagSize) {
        return std::nullopt;
    }
    const auto aad = associated_data(host);
    if (!crypto::aes_gcm_open_in_place(key.bytes.span(), *nonce, aad, sealed->span())) {
        return std::nullopt;
    }
    // Decryption happened in place, leaving the tag after the plain text.
    const auto plain = sealed->span().first(sealed->size() - crypto::kTagSize);
    return parse_cached({reinterpret_cast<const char*>(plain.data()), plain.size()});
}

vesmar_core::Status write_cache(platform::FileSystem& files, const std::filesystem::path& folder,
                                const CacheKey& key, std::string_view host, const Cached& entry) {
    // The folder is made with its missing parents; a link in its place is refused, so that nothing is
    // ever written outside the data folder.
    if (!platform::create_private_folder(folder.parent_path())) {
        return vesmar_core::fail(messages::kServiceIconUnavailable);
    }
    const auto held = platform::open_own_folder(files, folder, true);
    if (!held) {
        return vesmar_core::fail(messages::kServiceIconUnavailable);
    }
    // The member names and the null for no image must match what `parse_cached` accepts.
    vesmar_core::SecureString plain = "{\"saved_at\":";
    const std::string saved = std::to_string(entry.saved_at);
    plain.append(saved.begin(), saved.end());
    plain += ",\"image\":";
    if (entry.image) {
        vesmar_core::append_json_string(plain, *entry.image);
    } else {
        plain += "null";
    }
    plain += "}";
    // A new nonce for each write, since AES-GCM loses its protection when one repeats under the
    // same key.
    const auto nonce = crypto::random_nonce();
    const auto aad = associated_data(host);
    const auto sealed =
        crypto::aes_gcm_seal(key.bytes.span(), nonce, aad, crypto::as_bytes({plain.data(), plain.size()}));
    if (!sealed) {
        return vesmar_core::fail(messages::kServiceIconUnavailable);
    }
    // Base64 contains no character that JSON must escape, so the text can be joined directly.
    std::string file = "{\"version\":1,\"iv\":\"" + vesmar_core::encode_base64(nonce) + "\",\"data\":\"" +
                       vesmar_core::encode_base64(*sealed) + "\"}";
    // Through the folder held open: the entry lands in the folder just checked, whatever its name stands
    // for by now.
    if (auto written = atomic_json_text(files, platform::held_path(*held) / cache_name(key, host), file);
        !written) {
        return written;
    }
    // Runs after the write so that the new entry is counted. If the listing fails, the caller gets
    // an error although the entry is already stored.
    return prune(*held);
}

// Whole seconds, rounded down: 1999 ms gives 1.
std::uint64_t stamp(const Clock& clock) {
    return wall_ms(clock) / 1000;
}

} // namespace vesmar_app::service_icons
