#pragma once
// The draft this process wrote last. Every key typed in the editor sends the next revision of the same
// draft, and all that the command needs of the stored one (its id, its revision, whether it is closed) is
// what this process wrote itself a moment before: it is taken from here rather than read and parsed
// from the file again, for as long as the file under the draft's name is still the one written. Every
// writer of a draft file puts a new file in place (a discard, the other commands of this process,
// another instance of the program on the same folder), and then the file is read as before.

#include "app/src/platform/file_system.h"
#include "app/src/record/record_stamp.h"
#include "app/src/runtime/poisonable.h"
#include "app/src/sessions/sealed.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vesmar_app::drafts {

// What the draft commands that do not open a draft need to know of the one stored.
struct DraftState {
    std::string id;
    std::uint64_t revision = 0;
    bool closed = false;
};

struct WrittenDraft {
    std::filesystem::path path;
    DraftState state;
    RecordStamp stamp;
};

// Only touched while the session table is held, as every draft file is; its own lock comes after that
// one. A poisoned memo is simply not used: the file is always there to be read.
using LastWritten = Poisonable<std::optional<WrittenDraft>>;

// Called once `path` holds `state`, just written by this process. When the file cannot be stamped,
// nothing is remembered.
void remember(LastWritten& memo, platform::FileSystem& files, const std::filesystem::path& path,
              DraftState state);

// The state of the draft under `key`: the one remembered while its file is unchanged, otherwise as
// the file holds it (no draft when there is no file); the reading's message when it cannot be read.
vesmar_core::Result<std::optional<DraftState>> state_at(LastWritten& memo, platform::FileSystem& files,
                                                        const std::filesystem::path& record_path,
                                                        const sealed::Key& key);

} // namespace vesmar_app::drafts
