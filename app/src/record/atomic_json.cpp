#include "app/src/record/atomic_json.h"

#include "app/src/platform/file_replace.h"

namespace vesmar_app {

vesmar_core::Status atomic_json_text(const std::filesystem::path& target, std::string_view text) {
    if (text.size() > kMaxJsonFileBytes) {
        return vesmar_core::fail(messages::kReserveCopiesTooLarge);
    }
    if (!platform::replace_file(target, text)) {
        return vesmar_core::fail(messages::kSaveFailed);
    }
    return {};
}

vesmar_core::Status atomic_json(const std::filesystem::path& target, const vesmar_core::Json& value) {
    auto text = vesmar_core::dump_compact(value);
    if (!text) {
        return vesmar_core::fail(messages::kSaveFailed);
    }
    return atomic_json_text(target, std::string_view(text->data(), text->size()));
}

} // namespace vesmar_app
