// The strict reader must refuse or accept every input without crashing, in both key modes, and read
// exactly what nlohmann's own parser reads, less what it refuses on purpose: a byte-order mark, nesting
// past 128 levels, a repeated key in refusing mode, and anything after a zero byte.
#include "vesmar-core/src/formats/json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using vesmar_core::Json;

// Equal values of equal types all the way down: nlohmann's own == takes 5 and 5.0 for equal.
bool same(const Json& a, const Json& b) {
    if (a.type() != b.type()) {
        return false;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
            if (left.key() != right.key() || !same(*left, *right)) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

std::size_t depth(const Json& value) {
    std::size_t deepest = 0;
    if (value.is_structured()) {
        for (const auto& element : value) {
            const auto inner = depth(element);
            deepest = inner > deepest ? inner : deepest;
        }
        return deepest + 1;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto refusing = vesmar_core::parse_json(text, vesmar_core::DuplicateKeys::Refuse);
    const auto keeping = vesmar_core::parse_json(text, vesmar_core::DuplicateKeys::KeepLast);
    if (refusing) {
        // The compact writer gives nlohmann's own bytes for whatever the reader accepts.
        const auto written = vesmar_core::dump_compact(*refusing);
        if (!written || *written != refusing->dump()) {
            std::abort();
        }
        if (!keeping || !same(*refusing, *keeping)) {
            std::abort();
        }
    }
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) {
        return 0;
    }
    const auto reference = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (reference.is_discarded()) {
        if (keeping) {
            std::abort();
        }
    } else if (keeping ? !same(*keeping, reference) : depth(reference) <= vesmar_core::kMaxJsonDepth) {
        std::abort();
    }
    return 0;
}
