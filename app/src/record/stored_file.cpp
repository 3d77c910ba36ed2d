/*
 * Turns one bounded read into the text, an empty optional for a missing file, or a failure with
 * one of the caller's texts.
 */
#include "app/src/record/stored_file.h"

#include "app/src/platform/read_file.h"

namespace vesmar_app {

vesmar_core::Result<std::optional<std::string>> read_stored_text(platform::FileSystem& files,
                                                                 const std::filesystem::path& path,
                                                                 std::size_t max_bytes,
                                                                 const StoredFileTexts& texts) {
    auto text = platform::read_file(files, path, max_bytes);
    if (text) {
        return std::optional<std::string>(std::move(*text));
    }
    switch (text.error()) {
    case platform::FileError::Missing:
        // This is a success without a value, so callers test the Result first and the optional
        // inside it second, as read_stored_file does.
        return std::optional<std::string>();
    case platform::FileError::TooLarge:
    case platform::FileError::Grew:
        return vesmar_core::fail(texts.too_large);
    case platform::FileError::Metadata:
        return vesmar_core::fail(texts.metadata.empty() ? texts.unreadable : texts.metadata);
    // An error without a case of its own counts as unreadable, so it is never taken for a missing
    // file.
    default:
        break;
    }
    return vesmar_core::fail(texts.unreadable);
}

} // namespace vesmar_app
