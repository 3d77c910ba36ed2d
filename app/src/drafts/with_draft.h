#pragma once
// The step every draft operation of a session begins with: the session's draft key, the record path
// and the draft as it is now, all while the session table is held.

#include "app/src/drafts/draft_file.h"
#include "app/src/drafts/last_written.h"
#include "app/src/drafts/parts.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <type_traits>

namespace vesmar_app::drafts {

// `read` gives what `work` is handed of the draft: the file itself, or only its state.
template <class Read, class Work>
auto with_stored_draft(const Parts& parts, std::string_view session_id, Read read, Work work) {
    using Draft =
        typename std::invoke_result_t<Read&, const sealed::Key&, const std::filesystem::path&>::value_type;
    using Answer = std::invoke_result_t<Work&, const sealed::Key&, const std::filesystem::path&, Draft&>;
    return with_session(parts.sessions, session_id, [&](const vesmar_core::Session& session) -> Answer {
        const auto key = draft_key(session);
        auto record_path = private_record_path(parts.home);
        if (!record_path) {
            return std::unexpected(record_path.error());
        }
        auto draft = read(key, *record_path);
        if (!draft) {
            return std::unexpected(draft.error());
        }
        return work(key, *record_path, *draft);
    });
}

// Hands `work` the draft file, for the operations that open the draft.
template <class Work> auto with_draft(const Parts& parts, std::string_view session_id, Work work) {
    return with_stored_draft(
        parts, session_id,
        [&](const sealed::Key& key, const std::filesystem::path& record_path) {
            return read_at(parts.home.files, record_path, key);
        },
        work);
}

// Hands `work` the draft's state, for the operations that replace or close the draft without opening
// it; the state this process wrote last is not read back.
template <class Work> auto with_draft_state(const Parts& parts, std::string_view session_id, Work work) {
    return with_stored_draft(
        parts, session_id,
        [&](const sealed::Key& key, const std::filesystem::path& record_path) {
            return state_at(parts.leases.last_written, parts.home.files, record_path, key);
        },
        work);
}

} // namespace vesmar_app::drafts
