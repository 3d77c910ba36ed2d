// The strict reader must refuse or accept every input without crashing, in both key modes.
#include "vesmar-core/src/json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (auto mode : {vesmar_core::DuplicateKeys::Refuse, vesmar_core::DuplicateKeys::KeepLast}) {
        auto parsed = vesmar_core::parse_json(text, mode);
        if (parsed) {
            (void)vesmar_core::dump_compact(*parsed);
        }
    }
    return 0;
}
