#include "app/src/excel/xml.h"

#include "app/src/excel/escape.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/items/text_rules.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace vesmar_app::excel {
namespace {

using vesmar_core::SecureString;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The character a reference names ("&amp;", "&#60;", "&#x3C;"), or nothing for any other reference.
std::optional<char32_t> referenced(std::string_view name) {
    if (name == "lt") {
        return U'<';
    }
    if (name == "gt") {
        return U'>';
    }
    if (name == "amp") {
        return U'&';
    }
    if (name == "apos") {
        return U'\'';
    }
    if (name == "quot") {
        return U'"';
    }
    if (name.size() < 2 || name[0] != '#') {
        return std::nullopt;
    }
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    std::uint32_t code = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || code == 0 ||
        code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return std::nullopt;
    }
    return static_cast<char32_t>(code);
}

// "&#x10FFFF;" and "&#1114111;" with room for leading zeros.
constexpr std::size_t kLongestReference = 32;

// Appends `raw` with its references decoded and every line end (CR LF, or CR alone) read as `line_end`;
// in an attribute value tabs and line feeds become spaces too.
template <class Text> void decode(std::string_view raw, Text& out, bool attribute) {
    for (std::size_t at = 0; at < raw.size(); ++at) {
        const char c = raw[at];
        if (c == '\r') {
            if (at + 1 < raw.size() && raw[at + 1] == '\n') {
                ++at;
            }
            out += attribute ? ' ' : '\n';
        } else if (attribute && (c == '\t' || c == '\n')) {
            out += ' ';
        } else if (c == '&') {
            // Only a short reference can name a character here: looking no further keeps a text of a
            // million ampersands and no semicolon from being searched to its end at each of them.
            const auto semicolon = raw.substr(0, at + kLongestReference).find(';', at + 1);
            const auto code = semicolon == std::string_view::npos
                                  ? std::nullopt
                                  : referenced(raw.substr(at + 1, semicolon - at - 1));
            if (code) {
                append_utf8(out, static_cast<std::uint32_t>(*code));
                at = semicolon;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
}

bool needs_decoding(std::string_view raw) {
    return raw.find_first_of("&\r") != std::string_view::npos;
}

// UTF-16 in either byte order as UTF-8, or nothing when a surrogate stands alone or a byte is left over.
std::optional<SecureString> from_utf16(std::span<const std::uint8_t> bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    SecureString out;
    out.reserve(bytes.size() / 2 * 3);
    const auto unit = [&](std::size_t at) {
        return big_endian ? static_cast<std::uint32_t>(bytes[at] << 8 | bytes[at + 1])
                          : static_cast<std::uint32_t>(bytes[at + 1] << 8 | bytes[at]);
    };
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        std::uint32_t code = unit(at);
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::nullopt;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (at + 2 >= bytes.size()) {
                return std::nullopt;
            }
            const std::uint32_t low = unit(at + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        append_utf8(out, code);
    }
    return out;
}

// ISO-8859-1 as UTF-8: every byte is the code point of its value.
SecureString from_latin1(std::string_view bytes) {
    SecureString out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        append_utf8(out, static_cast<unsigned char>(c));
    }
    return out;
}

bool valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
        } else if (!vesmar_core::next_code_point(text, at)) {
            return false;
        }
    }
    return true;
}

// The encoding label of an XML declaration at the start of `text`, upper-cased; empty without one.
std::string declared_encoding(std::string_view text) {
    if (!text.starts_with("<?xml") || text.size() < 6 || !(is_space(text[5]) || text[5] == '?')) {
        return {};
    }
    const auto close = text.find("?>");
    const std::string_view declaration = text.substr(0, close);
    const auto key = declaration.find("encoding");
    if (key == std::string_view::npos) {
        return {};
    }
    std::size_t at = key + 8;
    while (at < declaration.size() && (is_space(declaration[at]) || declaration[at] == '=')) {
        ++at;
    }
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
        return {};
    }
    const auto end = declaration.find(declaration[at], at + 1);
    std::string label(declaration.substr(at + 1, end == std::string_view::npos ? 0 : end - at - 1));
    std::transform(label.begin(), label.end(), label.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return label;
}

class Parser {
public:
    Parser(std::string_view text, XmlHandler& handler, XmlMode mode)
        : text_(text), handler_(handler), mode_(mode) {}

    std::expected<void, XmlError> run() {
        std::size_t at = 0;
        while (at < text_.size()) {
            const auto open = text_.find('<', at);
            if (auto sent = characters(text_.substr(at, open == std::string_view::npos ? open : open - at));
                !sent) {
                return sent;
            }
            if (open == std::string_view::npos) {
                break;
            }
            auto next = markup(open);
            if (!next) {
                return std::unexpected(next.error());
            }
            at = *next;
        }
        // The end of the text ends the document. A pull parser reports what it read and stops, open
        // elements or not; the reader does not take a part cut off inside an element.
        if (mode_ == XmlMode::Read && !open_.empty()) {
            return fault(XmlFault::Malformed);
        }
        return {};
    }

private:
    static std::unexpected<XmlError> fault(XmlFault kind, std::string_view message = {}) {
        return std::unexpected(XmlError{kind, message});
    }

    std::expected<void, XmlError> answer(std::optional<std::string_view> message) {
        if (message) {
            return fault(XmlFault::Stopped, *message);
        }
        return {};
    }

    std::expected<void, XmlError> characters(std::string_view raw, bool section = false) {
        if (mode_ != XmlMode::Read || open_.empty() || raw.empty()) {
            return {};
        }
        if (!needs_decoding(raw)) {
            return answer(handler_.text(raw));
        }
        scratch_.clear();
        if (section) {
            // A character data section decodes no references, only its line ends.
            for (std::size_t at = 0; at < raw.size(); ++at) {
                if (raw[at] == '\r') {
                    if (at + 1 < raw.size() && raw[at + 1] == '\n') {
                        ++at;
                    }
                    scratch_ += '\n';
                } else {
                    scratch_ += raw[at];
                }
            }
        } else {
            decode(raw, scratch_, false);
        }
        return answer(handler_.text(scratch_));
    }

    // Reads the markup at `open` (a "<"); answers where the text goes on.
    std::expected<std::size_t, XmlError> markup(std::size_t open) {
        const std::string_view rest = text_.substr(open);
        if (rest.starts_with("<!--")) {
            return past(open + 4, "-->");
        }
        if (rest.starts_with("<![CDATA[")) {
            const auto close = text_.find("]]>", open + 9);
            if (close == std::string_view::npos) {
                return fault(XmlFault::Malformed);
            }
            if (auto sent = characters(text_.substr(open + 9, close - open - 9), true); !sent) {
                return std::unexpected(sent.error());
            }
            return close + 3;
        }
        if (rest.starts_with("<!")) {
            return fault(starts_with_ignoring_case(rest.substr(2), "DOCTYPE") ? XmlFault::Doctype
                                                                              : XmlFault::Malformed);
        }
        if (rest.starts_with("<?")) {
            return past(open + 2, "?>");
        }
        if (rest.starts_with("</")) {
            return end_tag(open);
        }
        return start_tag(open);
    }

    std::expected<std::size_t, XmlError> past(std::size_t from, std::string_view close) {
        const auto at = text_.find(close, from);
        if (at == std::string_view::npos) {
            return fault(XmlFault::Malformed);
        }
        return at + close.size();
    }

    std::expected<std::size_t, XmlError> end_tag(std::size_t open) {
        const auto close = text_.find('>', open + 2);
        if (close == std::string_view::npos) {
            return fault(XmlFault::Malformed);
        }
        std::string_view name = text_.substr(open + 2, close - open - 2);
        while (!name.empty() && is_space(name.back())) {
            name.remove_suffix(1);
        }
        if (open_.empty() || open_.back() != name) {
            return fault(XmlFault::Malformed);
        }
        open_.pop_back();
        if (auto sent = answer(handler_.end(name)); !sent) {
            return std::unexpected(sent.error());
        }
        return close + 1;
    }

    std::expected<std::size_t, XmlError> start_tag(std::size_t open) {
        // The tag ends at the first ">" outside quotes: an attribute value may hold one.
        std::size_t close = open + 1;
        char quote = 0;
        for (; close < text_.size(); ++close) {
            const char c = text_[close];
            if (quote != 0) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (close == text_.size()) {
            return fault(XmlFault::Malformed);
        }
        std::string_view content = text_.substr(open + 1, close - open - 1);
        const bool empty = content.ends_with('/');
        if (empty) {
            content.remove_suffix(1);
        }
        std::size_t name_end = 0;
        while (name_end < content.size() && !is_space(content[name_end])) {
            ++name_end;
        }
        const std::string_view name = content.substr(0, name_end);
        const Attributes attributes(content.substr(name_end));
        if (open_.size() >= kMaxXmlDepth) {
            return fault(XmlFault::TooDeep);
        }
        if (mode_ == XmlMode::Read && !attributes.well_formed()) {
            return fault(XmlFault::Malformed);
        }
        if (auto sent = answer(handler_.start(name, attributes)); !sent) {
            return std::unexpected(sent.error());
        }
        if (empty) {
            if (auto sent = answer(handler_.end(name)); !sent) {
                return std::unexpected(sent.error());
            }
        } else {
            open_.push_back(name);
        }
        return close + 1;
    }

    std::string_view text_;
    XmlHandler& handler_;
    XmlMode mode_;
    std::vector<std::string_view> open_; // the names of the open elements, innermost last
    SecureString scratch_;               // decoded text, which may hold a password
};

} // namespace

Attributes::Next Attributes::next_attribute(std::string_view& rest, std::string_view& name,
                                            std::string_view& value) {
    std::size_t at = 0;
    while (at < rest.size() && is_space(rest[at])) {
        ++at;
    }
    if (at == rest.size()) {
        rest = {};
        return Next::End;
    }
    if (at == 0) {
        return Next::Malformed; // no white space after the previous value
    }
    std::size_t end = at;
    while (end < rest.size() && !is_space(rest[end]) && rest[end] != '=') {
        ++end;
    }
    name = rest.substr(at, end - at);
    if (name.empty() || name.find_first_of("\"'") != std::string_view::npos) {
        return Next::Malformed;
    }
    at = end;
    while (at < rest.size() && is_space(rest[at])) {
        ++at;
    }
    if (at == rest.size() || rest[at] != '=') {
        return Next::Malformed;
    }
    ++at;
    while (at < rest.size() && is_space(rest[at])) {
        ++at;
    }
    if (at == rest.size() || (rest[at] != '"' && rest[at] != '\'')) {
        return Next::Malformed;
    }
    const auto close = rest.find(rest[at], at + 1);
    if (close == std::string_view::npos) {
        return Next::Malformed;
    }
    value = rest.substr(at + 1, close - at - 1);
    rest.remove_prefix(close + 1);
    return Next::Attribute;
}

std::string Attributes::decode_value(std::string_view raw) {
    std::string out;
    if (!needs_decoding(raw) && raw.find_first_of("\t\n") == std::string_view::npos) {
        out = raw;
    } else {
        decode(raw, out, true);
    }
    return out;
}

const char* Attributes::first_repeat() const {
    // Names compared in sorted order, each group of equal names in document order, so the second of a
    // group is that name's first repetition: a tag of a million attributes costs a sort, not a million
    // comparisons each.
    constexpr std::size_t kInline = 16;
    std::array<std::string_view, kInline> few{};
    std::vector<std::string_view> many;
    std::size_t count = 0;
    std::string_view rest = text_;
    std::string_view name, value;
    while (next_attribute(rest, name, value) == Next::Attribute) {
        if (count < kInline) {
            few[count] = name;
        } else {
            if (many.empty()) {
                many.assign(few.begin(), few.end());
            }
            many.push_back(name);
        }
        ++count;
    }
    if (count < 2) {
        return nullptr;
    }
    const std::span<std::string_view> names =
        count <= kInline ? std::span(few.data(), count) : std::span(many.data(), many.size());
    std::sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
        return a != b ? a < b : std::less<const char*>()(a.data(), b.data());
    });
    const char* first = nullptr;
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (names[i] == names[i - 1] &&
            (first == nullptr || std::less<const char*>()(names[i].data(), first))) {
            first = names[i].data();
        }
    }
    return first;
}

bool Attributes::well_formed() const {
    std::string_view rest = text_;
    std::string_view name, value;
    Next next = Next::Attribute;
    while ((next = next_attribute(rest, name, value)) == Next::Attribute) {
    }
    return next == Next::End;
}

std::optional<std::string> Attributes::find(std::string_view wanted) const {
    std::string_view rest = text_;
    std::string_view name, value;
    while (next_attribute(rest, name, value) == Next::Attribute) {
        if (name == wanted) {
            return decode_value(value);
        }
    }
    return std::nullopt;
}

std::string_view local_name(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::optional<std::string_view> XmlHandler::start(std::string_view, const Attributes&) {
    return std::nullopt;
}
std::optional<std::string_view> XmlHandler::end(std::string_view) {
    return std::nullopt;
}
std::optional<std::string_view> XmlHandler::text(std::string_view) {
    return std::nullopt;
}

std::expected<void, XmlError> parse_xml(std::span<const std::uint8_t> part, XmlHandler& handler,
                                        XmlMode mode) {
    const auto starts = [&](std::initializer_list<std::uint8_t> bytes) {
        return part.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), part.begin());
    };
    std::optional<SecureString> decoded;
    std::span<const std::uint8_t> bytes = part;
    if (starts({0xFF, 0xFE}) || starts({0xFE, 0xFF})) {
        decoded = from_utf16(part.subspan(2), part[0] == 0xFE);
    } else if (starts({0x3C, 0x00, 0x3F, 0x00}) || starts({0x00, 0x3C, 0x00, 0x3F})) {
        decoded = from_utf16(part, part[0] == 0x00);
    } else {
        if (starts({0xEF, 0xBB, 0xBF})) {
            bytes = part.subspan(3);
        }
        const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (mode == XmlMode::Read) {
            const std::string label = declared_encoding(raw);
            if (label == "ISO-8859-1") {
                decoded = from_latin1(raw);
            } else if (!label.empty() && label != "UTF-8" && label != "US-ASCII") {
                return std::unexpected(XmlError{XmlFault::Malformed, {}});
            } else if (!valid_utf8(raw)) {
                return std::unexpected(XmlError{XmlFault::Malformed, {}});
            }
        }
        if (!decoded) {
            return Parser(raw, handler, mode).run();
        }
    }
    if (!decoded) {
        return std::unexpected(XmlError{XmlFault::Malformed, {}});
    }
    return Parser(*decoded, handler, mode).run();
}

} // namespace vesmar_app::excel
