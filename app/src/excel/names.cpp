#include "app/src/excel/names.h"

#include "app/src/excel/escape.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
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

bool kept_by_properties(UChar32 c) {
    const auto category = u_charType(c);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || category == U_DECIMAL_DIGIT_NUMBER ||
           category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool kept(UChar32 c) {
    // The properties of the characters below U+10000 looked up once: two lookups for every character of
    // a header of millions of letters were most of its normalising.
    static const auto kKeptBelow10000 = [] {
        auto table = std::make_unique<std::bitset<0x10000>>();
        for (UChar32 code = 0; code < 0x10000; ++code) {
            table->set(static_cast<std::size_t>(code), kept_by_properties(code));
        }
        return table;
    }();
    return c < 0x10000 ? kKeptBelow10000->test(static_cast<std::size_t>(c)) : kept_by_properties(c);
}

// Kept characters gathered in UTF-16 and lower-cased a run at a time: a header of eight million letters
// takes a few hundred calls of the case mapping rather than one for each letter. Each character takes
// its full mapping as it would alone, never a context rule of a word: in the root locale the one such
// rule is the final form of capital sigma, which is therefore given as the small sigma it maps to alone,
// and a run may then end anywhere between two characters.
class LowerCaser {
public:
    explicit LowerCaser(std::string& out) : out_(out) {}

    // ASCII while nothing waits goes straight out: most headers and type names are ASCII only.
    void add_ascii(char c) {
        const char small = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (units_.empty()) {
            out_ += small;
        } else {
            add(static_cast<unsigned char>(small));
        }
    }

    void add(UChar32 c) {
        if (c == 0x03A3) {
            c = 0x03C3;
        }
        const auto code = static_cast<std::uint32_t>(c);
        if (code < 0x10000) {
            units_.push_back(static_cast<char16_t>(code));
        } else {
            units_.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units_.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
        if (units_.size() >= kRun) {
            flush();
        }
    }

    void flush() {
        if (units_.empty()) {
            return;
        }
        // Most mappings keep the length; a longer one is told and mapped again.
        lower_.resize(units_.size());
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = u_strToLower(lower_.data(), static_cast<int32_t>(lower_.size()), units_.data(),
                                      static_cast<int32_t>(units_.size()), "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            lower_.resize(static_cast<std::size_t>(length));
            status = U_ZERO_ERROR;
            length = u_strToLower(lower_.data(), length, units_.data(), static_cast<int32_t>(units_.size()),
                                  "", &status);
        }
        units_.clear();
        if (U_FAILURE(status)) {
            return;
        }
        const auto count = static_cast<std::size_t>(length);
        out_.reserve(out_.size() + count * 3);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t unit = lower_[i];
            if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (lower_[++i] - 0xDC00U);
            }
            append_utf8(out_, unit);
        }
    }

private:
    static constexpr std::size_t kRun = 64 * 1024;
    std::string& out_;
    std::u16string units_;
    std::u16string lower_;
};

} // namespace

std::string normal(std::string_view text) {
    std::string out;
    LowerCaser lower(out);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            // Letters and digits are the only ASCII characters kept.
            const char c = static_cast<char>(bytes[i++]);
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
                lower.add_ascii(c);
            }
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && kept(c)) {
            lower.add(c);
        }
    }
    lower.flush();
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
