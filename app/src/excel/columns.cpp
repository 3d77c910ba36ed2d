/*
 * Builds the fixed column list and parses the keys of its extra columns. columns() puts the core
 * columns first, then the field keys taken from definitions(), then the numbered extra fields,
 * whose keys extra_position() turns back into list positions.
 */
#include "app/src/excel/columns.h"

#include "vesmar-core/src/items/entries.h"

#include <charconv>
#include <set>
#include <string_view>

namespace vesmar_app::excel {

using vesmar_core::Json;

std::vector<Column> columns() {
    std::vector<Column> list = {
        {"type", "Type"},           {"title", "Titel"},          {"username", "Gebruikersnaam"},
        {"password", "Wachtwoord"}, {"url", "Website"},          {"notes", "Notities"},
        {"favorite", "Favoriet"},   {"createdAt", "Aangemaakt"}, {"updatedAt", "Bijgewerkt"},
    };
    // The set merges a field key shared by several types into one column and sorts the keys, so
    // the order does not depend on that of the table.
    std::set<std::string> fields;
    const Json table = definitions();
    for (const auto& [type, limits] : table.items()) {
        for (const auto& [field, limit] : limits.items()) {
            fields.emplace(field);
        }
    }
    for (const auto& field : fields) {
        list.push_back({field, field});
    }
    for (std::size_t n = 0; n < kExtraColumns; ++n) {
        // Keys count from 0 and headers from 1: "extra:0" is headed "Extra veld 1".
        list.push_back({"extra:" + std::to_string(n), "Extra veld " + std::to_string(n + 1)});
    }
    return list;
}

Json definitions() {
    // The text is a constant of the core that its own tests read; it cannot fail here.
    return *vesmar_core::parse_json(vesmar_core::type_limits, vesmar_core::DuplicateKeys::Refuse);
}

std::optional<std::size_t> extra_position(std::string_view key) {
    constexpr std::string_view kPrefix = "extra:";
    if (!key.starts_with(kPrefix) || key.size() == kPrefix.size()) {
        return std::nullopt;
    }
    const std::string_view digits = key.substr(kPrefix.size());
    std::size_t n = 0;
    // Parsing stops at the first character that is no digit, so "extra:1x" leaves `end` short and
    // is refused, as is a number too large for size_t. The result is not bounded by kExtraColumns:
    // "extra:25" gives 25.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return n;
}

} // namespace vesmar_app::excel
