// No item list, however malformed, may crash the validator or make it read out of bounds; neither may any
// picture bytes. The input is used three ways: as JSON text of an item list, as the raw bytes of a
// picture, and as those bytes inside an item whose size claims match them, so that the picture rule runs
// to its end rather than stopping at the size check.
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/jpeg.h"
#include "vesmar-core/src/items/entries.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check_normalised(const vesmar_core::Json& list) {
    auto normalised = vesmar_core::validate_entries(list);
    if (!normalised) {
        return;
    }
    // What the validator returns must pass it again unchanged.
    auto again = vesmar_core::validate_entries(*normalised);
    if (!again || *again != *normalised) {
        std::abort();
    }
    // A list is taken as given exactly when its normal form is the list itself, and a normal form always is.
    const auto normal = vesmar_core::normal_form(list);
    const auto normal_again = vesmar_core::normal_form(*normalised);
    if (!normal || normal->has_value() == (*normalised == list) || !normal_again ||
        normal_again->has_value()) {
        std::abort();
    }
    (void)vesmar_core::dump_compact(*normalised);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto parsed = vesmar_core::parse_json(text, vesmar_core::DuplicateKeys::KeepLast)) {
        check_normalised(*parsed);
    }

    const std::span<const std::uint8_t> bytes(data, size);
    const auto dimensions = vesmar_core::jpeg_dimensions(bytes);
    auto item = vesmar_core::Json::parse(R"({"id":"00000000-0000-4000-8000-000000000000","title":"t",
        "username":"","password":"","url":"","notes":"","createdAt":"2024-01-02T03:04:05Z",
        "updatedAt":"2024-01-02T03:04:05Z","favorite":false})");
    item["image"] = {{"mime", "image/jpeg"},
                     {"data", vesmar_core::encode_base64(bytes)},
                     {"width", dimensions ? std::uint64_t{dimensions->first} : std::uint64_t{1}},
                     {"height", dimensions ? std::uint64_t{dimensions->second} : std::uint64_t{1}}};
    vesmar_core::Json list = vesmar_core::Json::array();
    list.push_back(std::move(item));
    const bool fits = dimensions && dimensions->first >= 1 && dimensions->first <= 2560 &&
                      dimensions->second >= 1 && dimensions->second <= 2560 && size <= 600'000;
    // A frame size in range is all the picture rule asks of the bytes.
    if (vesmar_core::validate_entries(list).has_value() != fits) {
        std::abort();
    }
    return 0;
}
