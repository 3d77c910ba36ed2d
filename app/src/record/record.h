#pragma once
// The vault record file `vault.json`: the encrypted vault, the folder synchronisation's state and the
// local reserve copies, stored atomically under the record lock `vault.lock`.

#include "app/src/platform/file_system.h"
#include "app/src/record/record_home.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/envelope.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesmar_app {

class Sessions;

inline constexpr std::size_t kMaxRecordBytes = 64'000'000;
inline constexpr std::string_view kRecordFile = "vault.json";
inline constexpr std::string_view kDrivePausedFlag = "drivePaused";
inline constexpr std::string_view kCredentialRotationFlag = "credentialRotation";
// The folder's last synchronised state.
inline constexpr std::string_view kDriveStateKey = "drive";

struct Record {
    std::optional<vesmar_core::Envelope> envelope;
    vesmar_core::Json meta = vesmar_core::Json::object();
    vesmar_core::Json archives = vesmar_core::Json::array();

    // An object with any of `envelope`, `meta`, `archives` (other keys skipped), or an array of one to
    // three of them in that order. The error is the reader's description.
    static vesmar_core::Described<Record> from_value(const vesmar_core::Json& value);
    // The same, taking `meta` and `archives` from `value` instead of copying them.
    static vesmar_core::Described<Record> from_value(vesmar_core::Json&& value);
    // From file text: a key repeated in any object is refused. The text's buffer may become the
    // envelope's `data`.
    static vesmar_core::Described<Record> from_text(std::string text);

    // Compact JSON: `envelope` (in its own member order, or null), `meta`, `archives`; the text of the
    // record as a reply carries it. The file is written from `compact_pieces`, the same bytes.
    vesmar_core::Described<vesmar_core::SecureString> compact() const;

    // The same text in three pieces, for a writer that writes the envelope's `data` (nearly the whole
    // file) from where it stands: `head`, then `data` (a view of the envelope's), then `tail`. `data` is
    // empty when there is no envelope or its `data` needs escapes; `head` then holds all before `tail`.
    struct CompactPieces {
        vesmar_core::SecureString head;
        std::string_view data;
        vesmar_core::SecureString tail;
    };
    vesmar_core::Described<CompactPieces> compact_pieces() const;

    // A flag counts as set only when `meta` is an object whose member holds true.
    bool meta_flag(std::string_view name) const;

    bool operator==(const Record&) const = default;
};

// vault.json is written by `HeldRecord::write` alone (record/hold.h), which exists only under the record
// lock: a generic JSON write of a record does not compile.
vesmar_core::Status atomic_json(platform::FileSystem& files, const std::filesystem::path& target,
                                const Record& record) = delete;

// The path of vault.json in the private data folder, which is created on every call. Refuses any
// application identifier but the release build's, so that a test build never touches the real vault.
vesmar_core::Result<std::filesystem::path> private_record_path(const RecordHome& home);

// vault.lock beside vault.json.
std::filesystem::path lock_path(const std::filesystem::path& record_path);

// The record at `path`; the empty record only when there is no file under that name.
vesmar_core::Result<Record> load(platform::FileSystem& files, const std::filesystem::path& path);

// The private vault record and where it lies, for an operation that may write it back.
struct StoredRecord {
    std::filesystem::path path;
    Record record;
};
vesmar_core::Result<StoredRecord> load_private_record(const RecordHome& home);

// Guards a stored version-6 vault against replacement by anything but the same generation.
vesmar_core::Status check_record_generation(const Record& stored, const Record& next);

// What native code owns in a record that the page hands back: the reserve copies and the folder's state
// in `meta` (its last synchronised state and the pause flags). Native writers change them under the
// record lock without changing the envelope, so a page that read the record before such a write still
// passes `expectedData`; its copy of these parts is replaced by the stored one, and the page's own
// parts (the envelope, every other `meta` key) stay as the page sent them.
void keep_native_parts(Record& next, Record&& stored);

vesmar_core::Result<Record> read_record(const RecordHome& home);
// The page's save: refused unless the stored envelope is still `expected_data`'s and, for a version-6
// vault, an open session of `sessions` opens the new one. Holds the record lock and then the session
// table until the new file is in place.
vesmar_core::Status write_record(const RecordHome& home, Sessions& sessions, Record record,
                                 std::optional<std::string_view> expected_data);

} // namespace vesmar_app
