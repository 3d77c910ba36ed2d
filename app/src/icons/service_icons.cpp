#include "app/src/icons/service_icons.h"

#include "app/src/icons/cache.h"
#include "app/src/icons/fetch.h"
#include "app/src/icons/hosts.h"
#include "app/src/icons/raster.h"
#include "app/src/messages/messages.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/record.h"
#include "app/src/record/stored_file.h"
#include "app/src/sessions/sessions.h"
#include "vesmar-core/src/crypto/crypto.h"

#include <curl/curl.h>

namespace vesmar_app::service_icons {
namespace {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

constexpr std::string_view kSettingFile = "service-icons-setting.json";
// The setting holds one small object; anything larger is not ours.
constexpr std::size_t kMaxSettingBytes = 1024;

Result<std::filesystem::path> setting_path(const RecordHome& home) {
    auto record = private_record_path(home);
    if (!record) {
        return std::unexpected(record.error());
    }
    return record->parent_path() / kSettingFile;
}

// The setting's one member; any other content is no setting of ours.
vesmar_core::Described<bool> read_setting(std::string_view text) {
    auto value = vesmar_core::parse_json(text, vesmar_core::DuplicateKeys::Refuse);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    const auto found = value->is_object() ? value->find("enabled") : value->end();
    if (!value->is_object() || found == value->end() || !found->is_boolean()) {
        return vesmar_core::refuse("the setting holds no boolean `enabled`");
    }
    return found->get<bool>();
}

Json enabled_object(bool enabled) {
    Json value = Json::object();
    value["enabled"] = enabled;
    return value;
}

vesmar_core::SecureString secure(std::string_view text) {
    return {text.begin(), text.end()};
}

bool remembered_for(const std::optional<Admitted>& admitted, std::string_view session_id,
                    const std::filesystem::path& record_path) {
    return admitted && admitted->session_id == secure(session_id) && admitted->stored &&
           admitted->stored->current(record_path);
}

// Whether `host` is the host of one of the stored items, by the remembered hosts while vault.json is
// the file they were worked out from, else by `record` as read under the `stamp` taken before it. No
// value when the remembered hosts no longer hold and no record was read. Runs with the session table
// held.
Result<std::optional<bool>> admits(IconAccess& access, const vesmar_core::Session& session,
                                   std::string_view session_id, const std::filesystem::path& record_path,
                                   const Record* record, std::optional<RecordStamp>& stamp,
                                   std::string_view host) {
    auto remembered = access.admitted.lock();
    if (remembered.poisoned()) {
        return fail(messages::kServiceIconUnavailable);
    }
    auto& admitted = *remembered;
    if (record == nullptr) {
        if (!remembered_for(admitted, session_id, record_path)) {
            return std::optional<bool>();
        }
        return admitted->hosts.contains(secure(host));
    }
    if (!record->envelope) {
        return fail(messages::kServiceIconUnavailable);
    }
    const std::string envelope_text = record->envelope->compact();
    const auto digest = vesmar_core::crypto::sha256({vesmar_core::crypto::as_bytes(envelope_text)});
    if (!admitted || admitted->session_id != secure(session_id) || admitted->envelope_digest != digest) {
        admitted.reset();
        auto items = session.open(*record->envelope);
        if (!items) {
            return std::unexpected(items.error());
        }
        if (!items->is_array()) {
            return fail(messages::kServiceIconUnavailable);
        }
        Admitted fresh{secure(session_id), digest, {}, std::nullopt};
        for (const auto& item : *items) {
            if (auto item_host = entry_host(item)) {
                fresh.hosts.insert(secure(*item_host));
            }
        }
        admitted = std::move(fresh);
    }
    admitted->stored = std::move(stamp);
    return admitted->hosts.contains(secure(host));
}

// The cache key of `host` once it is admitted. The record, which may be megabytes, is read only when
// vault.json is no longer the file that the remembered hosts of this session were worked out from.
Result<CacheKey> admitted_key(const Parts& parts, std::string_view session_id, std::string_view host) {
    IconAccess& access = parts.access;
    auto record_path = private_record_path(parts.home);
    if (!record_path) {
        return std::unexpected(record_path.error());
    }
    bool read = true;
    {
        auto remembered = access.admitted.lock();
        read = remembered.poisoned() || !remembered_for(*remembered, session_id, *record_path);
    }
    while (true) {
        std::optional<RecordStamp> stamp;
        std::optional<Record> record;
        if (read) {
            stamp = RecordStamp::take(parts.home.files, *record_path);
            auto loaded = load(parts.home.files, *record_path);
            if (!loaded) {
                return std::unexpected(loaded.error());
            }
            record = std::move(*loaded);
        }
        auto key = with_session(parts.sessions, session_id,
                                [&](const vesmar_core::Session& session) -> Result<std::optional<CacheKey>> {
                                    auto admitted = admits(access, session, session_id, *record_path,
                                                           record ? &*record : nullptr, stamp, host);
                                    if (!admitted) {
                                        return std::unexpected(admitted.error());
                                    }
                                    if (!*admitted) {
                                        return std::optional<CacheKey>();
                                    }
                                    if (!**admitted) {
                                        return fail(messages::kServiceIconUnavailable);
                                    }
                                    return std::optional<CacheKey>(cache_key(session));
                                });
        if (!key) {
            return std::unexpected(key.error());
        }
        if (*key) {
            return std::move(**key);
        }
        // The record was written since the remembered hosts were checked: read it after all.
        read = true;
    }
}

} // namespace

IconAccess::IconAccess() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

IconAccess::~IconAccess() {
    curl_global_cleanup();
}

Result<bool> enabled(const RecordHome& home) {
    auto path = setting_path(home);
    if (!path) {
        return std::unexpected(path.error());
    }
    // Icons are on until the user turns them off; a setting that cannot be read is never taken for none.
    constexpr StoredFileTexts kTexts{.too_large = messages::kServiceIconUnavailable,
                                     .unreadable = messages::kServiceIconUnavailable,
                                     .damaged = messages::kServiceIconUnavailable};
    auto stored = read_stored_file(home.files, *path, kMaxSettingBytes, kTexts, read_setting);
    if (!stored) {
        return std::unexpected(std::move(stored.error()));
    }
    return stored->value_or(true);
}

Result<Json> service_icon_status(const Parts& parts) {
    auto on = enabled(parts.home);
    if (!on) {
        return std::unexpected(on.error());
    }
    return enabled_object(*on);
}

Result<Json> set_service_icons(const Parts& parts, bool enabled) {
    auto guard = parts.access.writes.lock();
    if (guard.poisoned()) {
        return fail(messages::kServiceIconUnavailable);
    }
    auto path = setting_path(parts.home);
    if (!path) {
        return std::unexpected(path.error());
    }
    Json value = enabled_object(enabled);
    if (auto written = atomic_json(parts.home.files, *path, value); !written) {
        return std::unexpected(written.error());
    }
    return value;
}

Result<Json> get_service_icon(const Parts& parts, std::string session_id, std::string host) {
    if (!valid_host(host)) {
        return image_reply(std::nullopt);
    }
    IconAccess& access = parts.access;
    access.requests.acquire();
    struct Permit {
        IconAccess& access;
        ~Permit() { access.requests.release(); }
    } permit{access};

    const std::uint64_t epoch = parts.sessions.lock_epoch.load();
    auto key = admitted_key(parts, session_id, host);
    if (!key) {
        return std::unexpected(key.error());
    }
    auto folder = cache_dir(parts.home);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    const auto entry = read_cache(parts.home.files, *folder, *key, host);
    if (entry && entry->fresh(stamp(parts.clock))) {
        return image_reply(entry->image);
    }
    auto on = enabled(parts.home);
    if (!on) {
        return std::unexpected(on.error());
    }
    if (!*on) {
        return image_reply(entry ? entry->image : std::nullopt);
    }

    const auto deadline = std::chrono::steady_clock::now() + kFetchLimit;
    std::optional<std::string> image = fetch_icon(host, access.rules, deadline);
    const std::uint64_t now = stamp(parts.clock);
    if (!image && entry) {
        image = entry->image; // a failed refresh keeps what was found before
    }

    return with_session(parts.sessions, session_id, [&](const vesmar_core::Session&) -> Result<Json> {
        if (parts.sessions.lock_epoch.load() != epoch) {
            return fail(messages::kVaultLockedShort);
        }
        auto guard = access.writes.lock();
        if (guard.poisoned()) {
            return fail(messages::kServiceIconUnavailable);
        }
        auto still_on = enabled(parts.home);
        if (!still_on) {
            return std::unexpected(still_on.error());
        }
        if (!*still_on) {
            return image_reply(std::nullopt);
        }
        // A failed write costs only a fetch next time; the page gets the icon either way.
        (void)write_cache(parts.home.files, *folder, *key, host, Cached{now, image});
        return image_reply(image);
    });
}

void forget_admission(IconAccess& access) {
    // Reached through a poisoned guard too: the hosts must not outlive the lock either way.
    auto remembered = access.admitted.lock();
    remembered->reset();
}

} // namespace vesmar_app::service_icons
