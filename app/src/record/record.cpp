/*
 * Moves the vault record between its JSON text and memory, and decides whether a new record may
 * replace the stored one. Reading goes from the private path through `load`, which parses the file
 * and validates the envelope. Writing goes through `write_record`, which under the record lock
 * compares, checks and merges before `HeldRecord` writes. The merge takes the archives and three
 * meta keys from the stored record, whatever the caller sent. The record lock is taken first, the
 * lock of the open sessions after it.
 */
#include "app/src/record/record.h"

#include "app/src/messages/messages.h"
#include "app/src/platform/data_folder.h"
#include "app/src/record/hold.h"
#include "app/src/record/profile.h"
#include "app/src/record/stored_file.h"
#include "app/src/sessions/sessions.h"

#include <algorithm>
#include <array>

namespace vesmar_app {

using vesmar_core::Described;
using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::refuse;
using vesmar_core::Result;
using vesmar_core::Status;

namespace {

// `Value` is `const Json` to copy `meta` and `archives`, `Json` to take them.
template <class Value> Described<Record> record_from_parts(Value* envelope, Value* meta, Value* archives) {
    // A part that is absent (a null pointer) leaves the member as a default `Record` has it.
    Record record;
    if (envelope != nullptr) {
        auto read = vesmar_core::Envelope::optional_from_value(*envelope);
        if (!read) {
            return std::unexpected(read.error());
        }
        record.envelope = std::move(*read);
    }
    // Unlike `archives`, `meta` is taken in any shape, which is why its later readers test for an
    // object first.
    if (meta != nullptr) {
        record.meta = std::move(*meta);
    }
    if (archives != nullptr) {
        if (!archives->is_array()) {
            return refuse("invalid type for `archives`: expected an array");
        }
        record.archives = std::move(*archives);
    }
    return record;
}

// An object with any of the three members, or an array of one to three of them in their order.
template <class Value> Described<Record> record_from(Value& value) {
    if (value.is_object()) {
        const auto member = [&](std::string_view key) -> Value* {
            const auto it = value.find(key);
            return it == value.end() ? nullptr : &*it;
        };
        return record_from_parts(member("envelope"), member("meta"), member("archives"));
    }
    if (value.is_array()) {
        // An array of two gives envelope and meta and leaves the archives at their default; an
        // empty array and one of four elements are refused.
        if (value.empty() || value.size() > 3) {
            return refuse("invalid length " + std::to_string(value.size()) + ", expected 1 to 3 elements");
        }
        const auto element = [&](std::size_t i) -> Value* { return i < value.size() ? &value[i] : nullptr; };
        return record_from_parts(element(0), element(1), element(2));
    }
    return refuse("invalid type: expected a vault record object");
}

bool same_kdf(const vesmar_core::Kdf& a, const vesmar_core::Kdf& b) {
    return a.iterations == b.iterations && a.name == b.name && a.hash == b.hash && a.salt == b.salt;
}

} // namespace

Described<Record> Record::from_value(const Json& value) {
    return record_from(value);
}

// Inside, `value` is an lvalue of type `Json`, so `record_from` works on a mutable value and moves
// its parts out; the overload above copies them.
Described<Record> Record::from_value(Json&& value) {
    return record_from(value);
}

Described<Record> Record::from_text(std::string text) {
    // The envelope's `data` is nearly the whole file: the file's own buffer becomes it.
    static constexpr std::array<std::string_view, 2> kDataPath = {"envelope", "data"};
    vesmar_core::TakenMember data(kDataPath);
    // `data.text` points into `text`, so `text` must be neither changed nor moved until the offset
    // below has been computed.
    auto value = vesmar_core::parse_json(text, vesmar_core::DuplicateKeys::Refuse, data);
    if (!value) {
        return std::unexpected(value.error());
    }
    auto record = from_value(std::move(*value));
    // When no data was taken, the envelope keeps the `data` that `from_value` gave it.
    if (record && record->envelope && data.taken) {
        // Moved to the front of the buffer it stands in, so that megabytes are neither copied to a
        // second buffer nor held twice.
        const auto offset = static_cast<std::size_t>(data.text.data() - text.data());
        const auto length = data.text.size();
        // With the data at offset 20 and 5 bytes long, the buffer is cut to 25 bytes and then
        // loses its first 20. Cutting the end first means that only the data itself is shifted.
        text.resize(offset + length);
        text.erase(0, offset);
        record->envelope->data = std::move(text);
    }
    return record;
}

// Head, data and tail joined in this order are the whole JSON text. Meta and archives are dumped
// first, so a failure there is answered before any piece is built.
vesmar_core::Described<Record::CompactPieces> Record::compact_pieces() const {
    auto meta_text = vesmar_core::dump_compact(meta);
    if (!meta_text) {
        return std::unexpected(meta_text.error());
    }
    auto archives_text = vesmar_core::dump_compact(archives);
    if (!archives_text) {
        return std::unexpected(archives_text.error());
    }
    static constexpr std::string_view kEnvelopeKey = "{\"envelope\":";
    static constexpr std::string_view kMetaKey = ",\"meta\":";
    static constexpr std::string_view kArchivesKey = ",\"archives\":";
    CompactPieces pieces;
    pieces.head += kEnvelopeKey;
    // Without an envelope the text starts `{"envelope":null,"meta":`. With one, the head stops
    // where the data begins and the tail resumes behind it; if it cannot be split that way, the
    // whole envelope goes into the head and the data piece stays empty.
    if (!envelope) {
        pieces.head += "null";
    } else if (envelope->append_compact_around_data(pieces.head, pieces.tail)) {
        pieces.data = envelope->data;
    } else {
        envelope->append_compact(pieces.head);
    }
    // The last 1 is for the closing brace, so the appends below fit without the buffer growing
    // again.
    pieces.tail.reserve(pieces.tail.size() + kMetaKey.size() + meta_text->size() + kArchivesKey.size() +
                        archives_text->size() + 1);
    pieces.tail += kMetaKey;
    pieces.tail += *meta_text;
    pieces.tail += kArchivesKey;
    pieces.tail += *archives_text;
    pieces.tail += '}';
    return pieces;
}

vesmar_core::Described<vesmar_core::SecureString> Record::compact() const {
    auto pieces = compact_pieces();
    if (!pieces) {
        return std::unexpected(pieces.error());
    }
    vesmar_core::SecureString out;
    // The exact total is reserved up front, so the megabytes of data are not moved again by a
    // growing buffer.
    out.reserve(pieces->head.size() + pieces->data.size() + pieces->tail.size());
    out += pieces->head;
    out += pieces->data;
    out += pieces->tail;
    return out;
}

// Only a JSON `true` counts: a missing name, a number, the string "true" or a meta that is no
// object all give false.
bool Record::meta_flag(std::string_view name) const {
    if (!meta.is_object()) {
        return false;
    }
    const auto it = meta.find(name);
    return it != meta.end() && it->is_boolean() && it->get<bool>();
}

Result<std::filesystem::path> private_record_path(const RecordHome& home) {
    // The identifier is checked before the folder is looked up or created, so a build under
    // another identifier leaves no folder behind.
    if (auto valid = profile::validate_identifier(home.identifier); !valid) {
        return std::unexpected(valid.error());
    }
    const auto folder = home.data_folder.app_data_folder();
    if (!folder || !platform::create_private_folder(*folder)) {
        return fail(messages::kAppStorageUnavailable);
    }
    return *folder / kRecordFile;
}

std::filesystem::path lock_path(const std::filesystem::path& record_path) {
    std::filesystem::path path = record_path;
    // Only the extension is replaced: `vault.json` gives `vault.lock` in the same folder.
    path.replace_extension("lock");
    return path;
}

Result<Record> load(platform::FileSystem& files, const std::filesystem::path& path) {
    auto stored = read_stored_file(files, path, kMaxRecordBytes,
                                   StoredFileTexts{.too_large = messages::kLocalFileTooLarge,
                                                   .unreadable = messages::kVaultUnreadable,
                                                   .damaged = messages::kVaultFileDamaged,
                                                   .metadata = messages::kStorageError},
                                   Record::from_text);
    if (!stored) {
        return std::unexpected(std::move(stored.error()));
    }
    // An empty optional is no failure; it gives an empty record, without envelope.
    if (!*stored) {
        return Record{};
    }
    Record& record = **stored;
    if (record.envelope) {
        if (auto valid = record.envelope->validate(); !valid) {
            return std::unexpected(valid.error());
        }
    }
    // `record` is a reference into `stored`, so without the move the whole record would be copied.
    return std::move(record);
}

Result<StoredRecord> load_private_record(const RecordHome& home) {
    auto path = private_record_path(home);
    if (!path) {
        return std::unexpected(path.error());
    }
    auto record = load(home.files, *path);
    if (!record) {
        return std::unexpected(record.error());
    }
    return StoredRecord{.path = std::move(*path), .record = std::move(*record)};
}

// Guards only a stored version 6 envelope: it may not be dropped, fall to another version or
// change any of its key derivation parameters. With no envelope or another version stored,
// everything passes.
Status check_record_generation(const Record& stored, const Record& next) {
    if (!stored.envelope || stored.envelope->version != 6) {
        return {};
    }
    if (!next.envelope) {
        return fail(messages::kUseRecoverySteps);
    }
    if (next.envelope->version != 6 || !same_kdf(next.envelope->kdf, stored.envelope->kdf)) {
        return fail(messages::kUseSecureRecoverySteps);
    }
    // While the rotation flag is stored together with the paused flag, the new record must carry
    // the paused flag itself.
    if (stored.meta_flag(kCredentialRotationFlag) && stored.meta_flag(kDrivePausedFlag) &&
        !next.meta_flag(kDrivePausedFlag)) {
        return fail(messages::kChooseFolderFirst);
    }
    return {};
}

// For the three keys the stored record decides alone: a key it has overwrites the one in `next`, a
// key it lacks is erased from `next`. `stored` is left with moved-from parts.
void keep_native_parts(Record& next, Record&& stored) {
    next.archives = std::move(stored.archives);
    static constexpr std::array<std::string_view, 3> kNativeKeys = {kDriveStateKey, kDrivePausedFlag,
                                                                    kCredentialRotationFlag};
    const bool stored_object = stored.meta.is_object();
    const bool any_stored = stored_object && std::ranges::any_of(kNativeKeys, [&](std::string_view key) {
                                return stored.meta.contains(key);
                            });
    if (!next.meta.is_object()) {
        // Nothing of the folder's state to keep: a page's meta of another shape stays as sent, and the
        // writers that need an object refuse it themselves.
        if (!any_stored) {
            return;
        }
        // Stored keys need an object to live in, so a meta of another shape is given up here.
        next.meta = Json::object();
    }
    for (const std::string_view key : kNativeKeys) {
        const auto it = stored_object ? stored.meta.find(key) : stored.meta.end();
        if (stored_object && it != stored.meta.end()) {
            next.meta[key] = std::move(*it);
        } else {
            next.meta.erase(key);
        }
    }
}

Result<Record> read_record(const RecordHome& home) {
    auto path = private_record_path(home);
    if (!path) {
        return std::unexpected(path.error());
    }
    return load(home.files, *path);
}

Status write_record(const RecordHome& home, Sessions& sessions, Record record,
                    std::optional<std::string_view> expected_data) {
    // Checked before the lock is taken, so an invalid record is refused without waiting for
    // another writer.
    if (record.envelope) {
        if (auto valid = record.envelope->validate(); !valid) {
            return valid;
        }
    }
    auto held = HeldRecord::take(
        home, {.unavailable = messages::kStorageNotLockable, .in_use = messages::kStorageInUse});
    if (!held) {
        return std::unexpected(held.error());
    }
    // Taken once the stored record has been compared and released after the new file is in place, so
    // that no lock of the vault slips in between the check of the session and the write.
    std::optional<decltype(sessions.open_sessions.lock())> open;
    // `change` loads the record under the lock, so the comparison sees what is stored now. The
    // callback answers a Status, so each success leads to a write, even of an unchanged record.
    return held->change([&](Record& stored) -> Status {
        // Having no expected data matches only a record without envelope; an expected empty text
        // does not match that.
        const bool expected_matches = stored.envelope
                                          ? expected_data && *expected_data == stored.envelope->data
                                          : !expected_data.has_value();
        if (!expected_matches) {
            return fail(messages::kVaultChangedMeanwhile);
        }
        // Must run before `keep_native_parts`, which copies the stored paused flag into `record`
        // and would hide that the caller left it out.
        if (auto allowed = check_record_generation(stored, record); !allowed) {
            return allowed;
        }
        keep_native_parts(record, std::move(stored));
        // The stored envelope (megabytes) is let go before the new record takes its place: assigned
        // over it, its `data` would be handed to `record` and held through the write.
        stored.envelope.reset();
        // `change` writes the object it passed in, so the new record has to be moved into it; from
        // here on `stored` means the new one.
        stored = std::move(record);
        open.emplace(sessions.open_sessions.lock());
        if (open->poisoned()) {
            return fail(messages::kSessionUnavailable);
        }
        // Only a version 6 envelope needs a live session that opens it; another version, or no
        // envelope, is written without one.
        if (stored.envelope && stored.envelope->version == 6 &&
            !live_session_opens(**open, sessions.clock.monotonic(), *stored.envelope)) {
            return fail(messages::kReopenBeforeSaving);
        }
        return {};
    });
}

} // namespace vesmar_app
