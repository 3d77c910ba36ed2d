#include "app/src/excel/names.h"

#include "app/src/excel/escape.h"

#include <array>
#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <utility>

namespace vesmar_app::excel {
namespace {

using Alias = std::pair<std::string_view, std::string_view>;

constexpr std::array kHeaderAliases = {
    Alias{"name", "title"},          Alias{"naam", "title"},
    Alias{"title", "title"},         Alias{"user", "username"},
    Alias{"username", "username"},   Alias{"email", "username"},
    Alias{"emailadres", "username"}, Alias{"pass", "password"},
    Alias{"password", "password"},   Alias{"url", "url"},
    Alias{"loginuri", "url"},        Alias{"note", "notes"},
    Alias{"notes", "notes"},         Alias{"category", "type"},
    Alias{"categorie", "type"},      Alias{"favorite", "favorite"},
    Alias{"favourite", "favorite"},  Alias{"created", "createdAt"},
    Alias{"createdat", "createdAt"}, Alias{"modified", "updatedAt"},
    Alias{"updatedat", "updatedAt"},
};

// "Beveiligde notities" is kept with its space as the one alias no normalised text can equal; the page's
// own name for the type, "Veilige notitie", is recognised as well.
constexpr std::array kTypeAliases = {
    Alias{"", "login"},
    Alias{"login", "login"},
    Alias{"logins", "login"},
    Alias{"password", "login"},
    Alias{"wachtwoord", "login"},
    Alias{"inloggegevens", "login"},
    Alias{"note", "note"},
    Alias{"notes", "note"},
    Alias{"notitie", "note"},
    Alias{"notities", "note"},
    Alias{"securenote", "note"},
    Alias{"beveiligde notities", "note"},
    Alias{"beveiligdenotities", "note"},
    Alias{"veiligenotitie", "note"},
    Alias{"serial", "serial"},
    Alias{"softwarelicense", "serial"},
    Alias{"softwarelicentie", "serial"},
    Alias{"softwarelicenties", "serial"},
    Alias{"server", "server"},
    Alias{"servers", "server"},
    Alias{"api", "api"},
    Alias{"apisleutel", "api"},
    Alias{"database", "database"},
    Alias{"databases", "database"},
    Alias{"wifi", "wifi"},
    Alias{"wifinetwerk", "wifi"},
    Alias{"router", "router"},
    Alias{"routers", "router"},
    Alias{"email", "email"},
    Alias{"emailaccount", "email"},
    Alias{"internet", "internet"},
    Alias{"internetprovider", "internet"},
    Alias{"streaming", "streaming"},
    Alias{"streamingentv", "streaming"},
    Alias{"cloudflare", "cloudflare"},
    Alias{"custom", "custom"},
    Alias{"overig", "custom"},
    Alias{"overigeitems", "custom"},
};

template <std::size_t N>
std::optional<std::string_view> look_up(const std::array<Alias, N>& table, std::string_view text) {
    for (const auto& [alias, value] : table) {
        if (alias == text) {
            return value;
        }
    }
    return std::nullopt;
}

bool kept(UChar32 c) {
    const auto category = u_charType(c);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || category == U_DECIMAL_DIGIT_NUMBER ||
           category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

void append_lower(std::string& out, UChar32 c) {
    // One character at a time, so no neighbour changes its mapping (the full mapping of a lone
    // character, never the context rules of a word).
    const auto code = static_cast<std::uint32_t>(c);
    std::array<UChar, 2> one{};
    int32_t one_length = 1;
    if (code < 0x10000) {
        one[0] = static_cast<UChar>(code);
    } else {
        one[0] = static_cast<UChar>(0xD800 + ((code - 0x10000) >> 10));
        one[1] = static_cast<UChar>(0xDC00 + ((code - 0x10000) & 0x3FF));
        one_length = 2;
    }
    std::array<UChar, 8> lower{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), one.data(), one_length, "", &status);
    if (U_FAILURE(status)) {
        return;
    }
    for (int32_t i = 0; i < length; ++i) {
        std::uint32_t unit = lower[static_cast<std::size_t>(i)];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (lower[static_cast<std::size_t>(++i)] - 0xDC00U);
        }
        append_utf8(out, unit);
    }
}

} // namespace

std::string normal(std::string_view text) {
    std::string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && kept(c)) {
            append_lower(out, c);
        }
    }
    return out;
}

std::optional<std::string> key(std::string_view header, const std::vector<Column>& list) {
    const std::string wanted = normal(header);
    if (const auto alias = look_up(kHeaderAliases, wanted)) {
        return std::string(*alias);
    }
    for (const auto& column : list) {
        if (normal(column.key) == wanted || normal(column.header) == wanted) {
            return column.key;
        }
    }
    return std::nullopt;
}

std::string kind(std::string_view text) {
    if (const auto type = look_up(kTypeAliases, normal(text))) {
        return std::string(*type);
    }
    return std::string(text);
}

} // namespace vesmar_app::excel
