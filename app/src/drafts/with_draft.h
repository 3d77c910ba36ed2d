#pragma once
// The step every draft operation of a session begins with: the session's draft key, the record path
// and the draft file as it is now, all while the session table is held.

#include "app/src/drafts/draft_file.h"
#include "app/src/drafts/parts.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <type_traits>

namespace vesmar_app::drafts {

template <class Work>
auto with_draft(const Parts& parts, std::string_view session_id, Work work)
    -> std::invoke_result_t<Work&, const sealed::Key&, const std::filesystem::path&, std::optional<File>&> {
    using Answer =
        std::invoke_result_t<Work&, const sealed::Key&, const std::filesystem::path&, std::optional<File>&>;
    return with_session(parts.sessions, session_id, [&](const vesmar_core::Session& session) -> Answer {
        const auto key = draft_key(session);
        auto record_path = private_record_path(parts.home);
        if (!record_path) {
            return std::unexpected(record_path.error());
        }
        auto file = read_at(parts.home.files, *record_path, key);
        if (!file) {
            return std::unexpected(file.error());
        }
        return work(key, *record_path, *file);
    });
}

} // namespace vesmar_app::drafts
