// No input may crash the envelope readers, and whatever they accept must survive every written form
// unchanged: a form that does not read back as the same envelope would corrupt the vault on its next save.
#include "vesmar-core/src/formats/envelope.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void check_round_trips(const vesmar_core::Envelope& envelope) {
    (void)envelope.validate();
    (void)envelope.aad();
    (void)vesmar_core::credentials::aad(envelope);
    const auto compact = vesmar_core::Envelope::from_text(envelope.compact());
    const auto pretty = vesmar_core::Envelope::from_text(envelope.pretty());
    const auto value = vesmar_core::Envelope::from_value(envelope.to_value());
    if (!compact || *compact != envelope || !pretty || *pretty != envelope || !value || *value != envelope) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto from_text = vesmar_core::Envelope::from_text(text);
    if (from_text) {
        check_round_trips(*from_text);
    }
    const auto value = vesmar_core::parse_json(text, vesmar_core::DuplicateKeys::KeepLast);
    if (value) {
        const auto from_value = vesmar_core::Envelope::optional_from_value(*value);
        if (from_value && *from_value) {
            check_round_trips(**from_value);
        }
        // Text that reads at all reads the same from a generic value.
        if (from_text && (!from_value || !*from_value || **from_value != *from_text)) {
            __builtin_trap();
        }
    }
    return 0;
}
