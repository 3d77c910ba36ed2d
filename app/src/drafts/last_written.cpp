/*
 * Remembers the state of the draft file last written and answers from it while the path and the
 * file's stamp still match. Otherwise the state comes from the file, and that reading does not
 * refresh the memo: only `remember` fills it.
 */
#include "app/src/drafts/last_written.h"

#include "app/src/drafts/draft_file.h"

#include <utility>

namespace vesmar_app::drafts {

void remember(LastWritten& memo, platform::FileSystem& files, const std::filesystem::path& path,
              DraftState state) {
    auto stamp = RecordStamp::take(files, path);
    auto kept = memo.lock();
    if (kept.poisoned()) {
        return;
    }
    // An earlier entry is dropped too, so the next `state_at` goes to the file.
    if (!stamp) {
        kept->reset();
        return;
    }
    kept->emplace(WrittenDraft{.path = path, .state = std::move(state), .stamp = std::move(*stamp)});
}

vesmar_core::Result<std::optional<DraftState>> state_at(LastWritten& memo, platform::FileSystem& files,
                                                        const std::filesystem::path& record_path,
                                                        const sealed::Key& key) {
    // The path depends on the key, so an entry made under another vault key does not match.
    const auto path = path_at(record_path, key);
    {
        auto kept = memo.lock();
        if (!kept.poisoned() && *kept && (*kept)->path == path && (*kept)->stamp.current(path)) {
            return std::optional<DraftState>((*kept)->state);
        }
    }
    auto file = read_at(files, record_path, key);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    if (!*file) {
        return std::optional<DraftState>();
    }
    return std::optional<DraftState>(
        DraftState{.id = std::move((*file)->id), .revision = (*file)->revision, .closed = (*file)->closed});
}

} // namespace vesmar_app::drafts
