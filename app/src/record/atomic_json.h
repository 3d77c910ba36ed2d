#pragma once
// The one way the program replaces a JSON file: the whole compact text is built in memory, written to
// a file in the target's folder that is flushed and then renamed over the target. A reader at any
// moment finds the complete old file or the complete new one.

#include "app/src/messages/messages.h"
#include "app/src/platform/file_system.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace vesmar_app {

inline constexpr std::size_t kMaxJsonFileBytes = 64'000'000;

// Writes `text`, which must already be compact JSON.
vesmar_core::Status atomic_json_text(platform::FileSystem& files, const std::filesystem::path& target,
                                     std::string_view text);

// The same for compact JSON given in pieces, written one after the other.
vesmar_core::Status atomic_json_pieces(platform::FileSystem& files, const std::filesystem::path& target,
                                       std::initializer_list<std::string_view> pieces);

// A generic value: its objects come out with their keys sorted. A text is written as a JSON string
// literal when it is passed as `Json(text)`.
vesmar_core::Status atomic_json(platform::FileSystem& files, const std::filesystem::path& target,
                                const vesmar_core::Json& value);

// A typed record writes its own members in the order of its format, through its `compact()`, which
// answers its text or a Result of it.
template <class T>
requires requires(const T& record) {
    record.compact();
}
vesmar_core::Status atomic_json(platform::FileSystem& files, const std::filesystem::path& target,
                                const T& record) {
    auto text = record.compact();
    if constexpr (requires { text.has_value(); }) {
        if (!text) {
            return vesmar_core::fail(messages::kSaveFailed);
        }
        return atomic_json_text(files, target, std::string_view(text->data(), text->size()));
    } else {
        return atomic_json_text(files, target, std::string_view(text.data(), text.size()));
    }
}

} // namespace vesmar_app
