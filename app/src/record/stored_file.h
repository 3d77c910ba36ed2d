#pragma once
// The one way the program reads back one of its own files: whole, up to a bound, and with each way that
// can fail answered by the caller's own text. Only a file that is not there may stand for "nothing
// stored yet": one that is there but cannot be read must never pass for none, or the next write would
// replace it unread.

#include "app/src/platform/file_system.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vesmar_app {

// The caller's texts for a file that is there but cannot be used, by how it failed.
struct StoredFileTexts {
    std::string_view too_large;  // past its bound, by its size or while it was read
    std::string_view unreadable; // a link, folder or pipe under the name, or a file that cannot be read
    std::string_view damaged;    // read whole, but not what it should hold
    // What stands under the name cannot even be looked at; `unreadable` when left empty.
    std::string_view metadata = {};
};

// The file's text, or no value when nothing stands under the name.
vesmar_core::Result<std::optional<std::string>> read_stored_text(platform::FileSystem& files,
                                                                 const std::filesystem::path& path,
                                                                 std::size_t max_bytes,
                                                                 const StoredFileTexts& texts);

// The text a reader of it is handed: a view, or the file's own buffer when `read` takes a std::string
// (and no view), which it may then keep rather than copy.
template <class Read> auto stored_text_for(Read&, std::string& text) {
    if constexpr (std::is_invocable_v<Read&, std::string_view>) {
        return std::string_view(text);
    } else {
        return std::move(text);
    }
}

// The file as `read` makes it from its text (`read` answers a std::expected of any error type);
// `texts.damaged` when `read` refuses it, no value when nothing stands under the name.
template <class Read, class T = typename std::invoke_result_t<Read&, std::string>::value_type>
vesmar_core::Result<std::optional<T>>
read_stored_file(platform::FileSystem& files, const std::filesystem::path& path, std::size_t max_bytes,
                 const StoredFileTexts& texts, Read read) {
    auto text = read_stored_text(files, path, max_bytes, texts);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    if (!*text) {
        return std::optional<T>();
    }
    auto value = read(stored_text_for(read, **text));
    if (!value) {
        return vesmar_core::fail(texts.damaged);
    }
    return std::optional<T>(std::move(*value));
}

} // namespace vesmar_app
