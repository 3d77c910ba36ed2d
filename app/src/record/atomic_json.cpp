/*
 * Brings JSON into bytes and has `replace_file` put them in the target's place. A value is dumped
 * to one text, a text counts as a single piece, and so both pass the size check in
 * `atomic_json_pieces`.
 */
#include "app/src/record/atomic_json.h"

#include "app/src/platform/file_replace.h"

#include <span>
#include <vector>

namespace vesmar_app {

vesmar_core::Status atomic_json_text(platform::FileSystem& files, const std::filesystem::path& target,
                                     std::string_view text) {
    return atomic_json_pieces(files, target, {text});
}

vesmar_core::Status atomic_json_pieces(platform::FileSystem& files, const std::filesystem::path& target,
                                       std::initializer_list<std::string_view> pieces) {
    // The spans only point at the caller's bytes, which must stay alive until `replace_file`
    // returns.
    std::vector<std::span<const char>> spans;
    std::size_t size = 0;
    for (const auto piece : pieces) {
        spans.emplace_back(piece.data(), piece.size());
        size += piece.size();
    }
    // The bound covers the sum of the pieces and is inclusive: 64,000,000 bytes pass, 64,000,001
    // are refused before the target is touched.
    if (size > kMaxJsonFileBytes) {
        return vesmar_core::fail(messages::kReserveCopiesTooLarge);
    }
    if (!platform::replace_file(files, target, spans)) {
        return vesmar_core::fail(messages::kSaveFailed);
    }
    return {};
}

vesmar_core::Status atomic_json(platform::FileSystem& files, const std::filesystem::path& target,
                                const vesmar_core::Json& value) {
    auto text = vesmar_core::dump_compact(value);
    if (!text) {
        return vesmar_core::fail(messages::kSaveFailed);
    }
    return atomic_json_text(files, target, std::string_view(text->data(), text->size()));
}

} // namespace vesmar_app
