// No file chosen for import, however malformed, may crash the safety pre-check or the reader, or get
// past their bounds: what the pre-check lets through stays within its limits, every cell the reader
// reports lies where rows and cells can reach, and the sheet's text stays within its budget. The run's
// memory limit (run-fuzzer.sh) holds the reader to bounded memory: a workbook of a few kilobytes whose
// shared string were copied into every cell would take gigabytes. The input also serves as one XML part
// for the parser, which must open no more elements than the part has tags, hand the reader only UTF-8
// and never a name that holds a character XML keeps out of names, and as a text for the workbook's
// escaping, which must give every valid UTF-8 text back exactly.
#include "app/src/excel/escape.h"
#include "app/src/excel/preflight.h"
#include "app/src/excel/reader.h"
#include "app/src/excel/xml.h"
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

// Counts the open elements and checks what the reader would be given.
class Depth final : public vesmar_app::excel::XmlHandler {
public:
    // Every open element took at least three bytes of the part ("<a>"), two for each byte in UTF-16.
    Depth(bool read, std::size_t size) : read_(read), size_(size) {}
    std::optional<std::string_view> start(std::string_view name,
                                          const vesmar_app::excel::Attributes& attributes) override {
        if (++depth_ * 3 > size_ || (read_ && !valid_utf8(name)) ||
            vesmar_app::excel::name_length(name) != name.size()) {
            std::abort();
        }
        if (read_) {
            attributes.each([](std::string_view, std::string_view value) {
                if (!valid_utf8(value)) {
                    std::abort();
                }
            });
        }
        return std::nullopt;
    }
    std::optional<std::string_view> end(std::string_view) override {
        if (depth_-- == 0) {
            std::abort();
        }
        return std::nullopt;
    }
    std::optional<std::string_view> text(std::string_view data) override {
        if (!read_ || !valid_utf8(data)) {
            std::abort();
        }
        return std::nullopt;
    }

private:
    bool read_;
    std::size_t size_;
    std::size_t depth_ = 0;
};

void check_xml(std::span<const std::uint8_t> part) {
    using vesmar_app::excel::XmlMode;
    for (const auto mode : {XmlMode::Scan, XmlMode::Read}) {
        Depth depth(mode == XmlMode::Read, part.size());
        (void)vesmar_app::excel::parse_xml(part, depth, mode);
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
    if (!workbook || workbook->sheet_count == 0) {
        return;
    }
    auto sheet = read_sheet(*package, *workbook, workbook->chosen);
    if (!sheet) {
        return;
    }
    std::uint64_t text = 0;
    for (const auto& [place, cell] : sheet->cells) {
        // A row or cell without a reference counts on from the one before, at most once per element.
        if (place.first < 1 || place.first > 2 * kMaxRows || place.second < 1 ||
            place.second > 2 * kMaxColumns) {
            std::abort();
        }
        text += sheet->text(cell).size();
    }
    if (text > kMaxSheetText) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_package(std::span(data, size));
    check_xml(std::span(data, size));
    check_escaping(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
