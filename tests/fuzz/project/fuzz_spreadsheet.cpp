// No file chosen for import, however malformed, may crash the safety pre-check or the reader, or get
// past their bounds: what the pre-check lets through stays within its limits, and every cell the
// reader reports lies on the sheet. The input also serves as a text for the workbook's escaping, which
// must give every valid UTF-8 text back exactly.
#include "app/src/excel/escape.h"
#include "app/src/excel/preflight.h"
#include "app/src/excel/reader.h"
#include "vesmar-core/src/items/text_rules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (!vesmar_core::next_code_point(text, at)) {
            return false;
        }
    }
    return true;
}

void check_escaping(std::string_view text) {
    if (!valid_utf8(text)) {
        return;
    }
    const auto escaped = vesmar_app::excel::escape_text(text);
    if (vesmar_app::excel::unescape_text(escaped) != text) {
        std::abort();
    }
}

void check_package(std::span<const std::uint8_t> file) {
    using namespace vesmar_app::excel;
    auto package = inspect(file);
    if (!package) {
        return;
    }
    std::size_t total = 0;
    std::size_t worksheets = 0;
    for (const auto& part : package->parts) {
        total += part.content.size();
        worksheets += part.worksheet ? 1 : 0;
        if (part.content.size() > kMaxPartBytes) {
            std::abort();
        }
    }
    if (total > kMaxInflatedBytes || worksheets > kMaxWorksheets || package->parts.size() > kMaxEntries) {
        std::abort();
    }
    auto workbook = open_workbook(*package);
    if (!workbook) {
        return;
    }
    for (const auto& entry : workbook->sheets) {
        auto sheet = read_sheet(*package, *workbook, entry);
        if (!sheet) {
            continue;
        }
        for (const auto& [place, cell] : sheet->cells) {
            if (place.first < 1 || place.first > kMaxRows || place.second < 1 ||
                place.second > kMaxColumns + 1) {
                std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_package(std::span(data, size));
    check_escaping(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
