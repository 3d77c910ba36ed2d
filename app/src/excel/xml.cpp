#include "app/src/excel/xml.h"

#include "app/src/excel/escape.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/byte_scan.h"
#include "vesmar-core/src/items/text_rules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>

namespace vesmar_app::excel {
namespace {

using vesmar_core::SecureString;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// XML's NameChar: the characters a name may hold after its first.
constexpr auto kAsciiNameChars = [] {
    std::array<bool, 128> table{};
    for (int c = 0; c < 128; ++c) {
        table[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                             (c >= '0' && c <= '9') || c == ':' || c == '_' || c == '-' ||
                                             c == '.';
    }
    return table;
}();

bool is_name_char(char32_t c) {
    if (c < 0x80) {
        return kAsciiNameChars[c];
    }
    return c == 0xB7 || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || c == 0x200C || c == 0x200D || c == 0x203F || c == 0x2040 ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// name_length, with the ASCII names of nearly every part read here without a call.
std::size_t name_end(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80 &&
           kAsciiNameChars[static_cast<unsigned char>(text[end])]) {
        ++end;
    }
    return end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80 ? name_length(text) : end;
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

// Where the next byte that decoding must look at stands, at or after `from`: CR, in an attribute value
// tab and line feed too, and with `ampersands` "&"; the end of the text when there is none. Eight bytes
// at a time: a text cell may run to megabytes without one.
std::size_t next_stop(std::string_view text, std::size_t from, bool attribute, bool ampersands) {
    namespace scan = vesmar_core::byte_scan;
    std::size_t at = from;
    for (; at + 8 <= text.size(); at += 8) {
        const std::uint64_t word = scan::load(text.data() + at);
        std::uint64_t stops = scan::bytes_equal(word, '\r');
        if (ampersands) {
            stops |= scan::bytes_equal(word, '&');
        }
        if (attribute) {
            stops |= scan::bytes_equal(word, '\t') | scan::bytes_equal(word, '\n');
        }
        if ((stops & scan::kHighs) != 0) {
            break;
        }
    }
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\r' || (ampersands && c == '&') || (attribute && (c == '\t' || c == '\n'))) {
            break;
        }
    }
    return at;
}

// Appends `raw` with its references decoded and every line end (CR LF, or CR alone) read as a line feed;
// in an attribute value line ends, tabs and line feeds become spaces. Runs of plain characters go over
// whole.
template <class Text> void decode(std::string_view raw, Text& out, bool attribute) {
    // Only a short reference can name a character: an "&" starts one only when a ";" follows within
    // kLongestReference - 1 bytes. Where the next ";" stands is looked for again only once the text has
    // passed it, and every "&" too far before it is plain text: a text of a million ampersands and no
    // semicolon is searched once, and copied whole.
    std::size_t semicolon = 0;
    std::size_t at = 0;
    while (at < raw.size()) {
        if (semicolon <= at) {
            semicolon = std::min(raw.find(';', at + 1), raw.size());
        }
        const std::size_t near =
            semicolon == raw.size() ? raw.size() : semicolon - std::min(semicolon, kLongestReference - 1);
        const bool quiet = near > at;
        const std::size_t plain = quiet ? std::min(next_stop(raw, at, attribute, false), near)
                                        : next_stop(raw, at, attribute, true);
        out.append(raw.data() + at, plain - at);
        at = plain;
        if (at == raw.size() || (quiet && at == near)) {
            continue;
        }
        const char c = raw[at];
        if (c == '\r') {
            out += attribute ? ' ' : '\n';
            at += raw.substr(at).starts_with("\r\n") ? 2U : 1U;
        } else if (c != '&') {
            out += ' ';
            ++at;
        } else if (const auto code = semicolon == raw.size()
                                         ? std::nullopt
                                         : referenced(raw.substr(at + 1, semicolon - at - 1))) {
            append_utf8(out, static_cast<std::uint32_t>(*code));
            at = semicolon + 1;
        } else {
            out += c;
            ++at;
        }
    }
}

bool needs_decoding(std::string_view raw) {
    return next_stop(raw, 0, false, true) != raw.size();
}

// Writes UTF-8 through a pointer into a buffer sized for the worst case, then cuts it to what was
// written: a part of sixteen million characters is one allocation and no check of room per byte.
class Utf8Buffer {
public:
    explicit Utf8Buffer(std::size_t most) : text_(most, '\0'), end_(text_.data()) {}
    void put(std::uint32_t code) {
        if (code < 0x80) {
            *end_++ = static_cast<char>(code);
        } else if (code < 0x800) {
            *end_++ = static_cast<char>(0xC0 | code >> 6);
            *end_++ = static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *end_++ = static_cast<char>(0xE0 | code >> 12);
            *end_++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            *end_++ = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *end_++ = static_cast<char>(0xF0 | code >> 18);
            *end_++ = static_cast<char>(0x80 | (code >> 12 & 0x3F));
            *end_++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            *end_++ = static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    SecureString take() {
        text_.resize(static_cast<std::size_t>(end_ - text_.data()));
        return std::move(text_);
    }

private:
    SecureString text_;
    char* end_;
};

// UTF-16 in either byte order as UTF-8, or nothing when a surrogate stands alone or a byte is left over.
std::optional<SecureString> from_utf16(std::span<const std::uint8_t> bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    // Three bytes of UTF-8 at most for each unit: a pair of units is one character of four.
    Utf8Buffer out(bytes.size() / 2 * 3);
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
        out.put(code);
    }
    return out.take();
}

// ISO-8859-1 as UTF-8: every byte is the code point of its value, so one or two bytes each.
SecureString from_latin1(std::string_view bytes) {
    std::size_t high = 0;
    for (const char c : bytes) {
        high += static_cast<unsigned char>(c) >> 7;
    }
    // One byte of room past the end: every byte writes two, and the second stays only after a lead byte.
    SecureString out(bytes.size() + high + 1, '\0');
    char* to = out.data();
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t ascii = vesmar_core::byte_scan::ascii_prefix(bytes.substr(at));
        std::memcpy(to, bytes.data() + at, ascii);
        to += ascii;
        at += ascii;
        for (const std::size_t end = std::min(at + 64, bytes.size()); at < end; ++at) {
            const auto byte = static_cast<unsigned char>(bytes[at]);
            const unsigned lead = byte >> 7;
            to[0] = static_cast<char>(lead != 0 ? 0xC0 | byte >> 6 : byte);
            to[1] = static_cast<char>(0x80 | (byte & 0x3F));
            to += 1 + lead;
        }
    }
    out.resize(out.size() - 1);
    return out;
}

bool valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        at += vesmar_core::byte_scan::ascii_prefix(text.substr(at));
        if (at == text.size()) {
            break;
        }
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

// An attribute name of a tag: where it starts in the tag's text and how long it is.
struct NamePlace {
    std::uint32_t at;
    std::uint32_t size;
    std::uint64_t word; // eight of its bytes, from the depth being compared, the first the highest
};

constexpr std::uint32_t kNoRepeat = 0xFFFF'FFFF;

NamePlace place_of(std::string_view text, std::string_view name) {
    return {static_cast<std::uint32_t>(name.data() - text.data()), static_cast<std::uint32_t>(name.size()),
            0};
}

// How much of a name is left at `depth`, up to 9: past its end a word reads as zero bytes, and the mark
// tells a name that ends there from one that goes on with such bytes, and one that goes on past the word.
std::uint32_t length_mark(const NamePlace& name, std::size_t depth) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(name.size - depth, 9));
}

// Sorts `names` by word and length mark, equal ones kept in the order given, a byte of the key at a time
// from the lowest: one pass counts the values every byte takes, then each byte that is not the same in
// every name places them all once. However much the names share, that is at most ten passes.
void radix_sort(std::span<NamePlace> names, std::vector<NamePlace>& spare, std::size_t depth) {
    // Digit 0 is the length mark, digits 1 to 8 the word's bytes from the lowest.
    constexpr std::size_t kDigits = 9;
    const auto digit_of = [depth](const NamePlace& name, std::size_t digit) {
        return digit == 0 ? length_mark(name, depth)
                          : static_cast<std::uint32_t>(name.word >> (8 * (digit - 1)) & 0xFF);
    };
    std::vector<std::array<std::size_t, 256>> counts(kDigits);
    for (const auto& name : names) {
        for (std::size_t digit = 0; digit < kDigits; ++digit) {
            ++counts[digit][digit_of(name, digit)];
        }
    }
    spare.resize(names.size());
    std::span<NamePlace> from = names;
    std::span<NamePlace> to(spare.data(), names.size());
    for (std::size_t digit = 0; digit < kDigits; ++digit) {
        auto& count = counts[digit];
        if (count[digit_of(from[0], digit)] == from.size()) {
            continue;
        }
        std::size_t sum = 0;
        for (auto& slot : count) {
            sum += std::exchange(slot, sum);
        }
        for (const auto& name : from) {
            to[count[digit_of(name, digit)]++] = name;
        }
        std::swap(from, to);
    }
    if (from.data() != names.data()) {
        std::copy(from.begin(), from.end(), names.begin());
    }
}

// The earliest place of a name that an earlier one of `names` (in document order) already had, or
// kNoRepeat. The names are grouped eight bytes at a time: sorted by bytes 0 to 7, then each group of
// equal ones by bytes 8 to 15, and so on, every sort keeping document order among equal names. So a tag
// of a million attribute names costs a few passes over them, however many bytes they share, where
// comparing the names themselves took a sort whose every step read two of them from the part. Within a
// group of one name the second place is that name's first repetition.
std::uint32_t earliest_repeat(std::string_view text, std::span<NamePlace> names) {
    struct Group {
        std::size_t begin, end, depth;
    };
    constexpr std::size_t kFewToCount = 64;
    std::vector<Group> groups{{0, names.size(), 0}};
    std::vector<NamePlace> spare;
    std::uint32_t earliest = kNoRepeat;
    while (!groups.empty()) {
        const Group group = groups.back();
        groups.pop_back();
        const auto members = names.subspan(group.begin, group.end - group.begin);
        for (auto& name : members) {
            std::uint64_t word = 0;
            const std::size_t take = std::min<std::size_t>(name.size - group.depth, 8);
            for (std::size_t i = 0; i < take; ++i) {
                word |= std::uint64_t{static_cast<unsigned char>(text[name.at + group.depth + i])}
                        << (56 - 8 * i);
            }
            name.word = word;
        }
        if (members.size() < kFewToCount) {
            std::stable_sort(members.begin(), members.end(), [&](const NamePlace& a, const NamePlace& b) {
                return a.word != b.word ? a.word < b.word
                                        : length_mark(a, group.depth) < length_mark(b, group.depth);
            });
        } else {
            radix_sort(members, spare, group.depth);
        }
        const auto same = [&](const NamePlace& a, const NamePlace& b) {
            return a.word == b.word && length_mark(a, group.depth) == length_mark(b, group.depth);
        };
        for (std::size_t first = 0; first < members.size();) {
            std::size_t last = first + 1;
            while (last < members.size() && same(members[last], members[first])) {
                ++last;
            }
            if (last - first > 1) {
                if (length_mark(members[first], group.depth) <= 8) {
                    earliest = std::min(earliest, members[first + 1].at);
                } else {
                    groups.push_back({group.begin + first, group.begin + last, group.depth + 8});
                }
            }
            first = last;
        }
    }
    return earliest;
}

class Parser {
public:
    Parser(std::string_view text, XmlHandler& handler, XmlMode mode)
        : text_(text), handler_(handler), mode_(mode) {
        // As deep as the part could nest, so that the stack never moves; only what is used is touched.
        open_.reserve(text.size() / 3 + 1);
    }

    std::expected<void, XmlError> run() {
        std::size_t at = 0;
        while (at < text_.size()) {
            // Markup that follows markup, as in a part of nested tags, needs no search.
            const auto open = text_[at] == '<' ? at : text_.find('<', at);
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
            for (std::size_t at = 0; at < raw.size();) {
                const std::size_t line_end = std::min(raw.find('\r', at), raw.size());
                scratch_.append(raw.data() + at, line_end - at);
                if (line_end == raw.size()) {
                    break;
                }
                scratch_ += '\n';
                at = line_end + (raw.substr(line_end).starts_with("\r\n") ? 2U : 1U);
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

    // The name of the element whose start tag's name begins at `at`.
    std::string_view name_at(std::size_t at) const {
        const std::string_view rest = text_.substr(at);
        return rest.substr(0, name_end(rest));
    }

    std::expected<std::size_t, XmlError> end_tag(std::size_t open) {
        const std::string_view name = name_at(open + 2);
        std::size_t close = open + 2 + name.size();
        while (close < text_.size() && is_space(text_[close])) {
            ++close;
        }
        if (close == text_.size() || text_[close] != '>' || open_.empty() || name_at(open_.back()) != name) {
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
        const std::string_view name = content.substr(0, name_end(content));
        const Attributes attributes(content.substr(name.size()));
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
            open_.push_back(static_cast<std::uint32_t>(open + 1));
        }
        return close + 1;
    }

    std::string_view text_;
    XmlHandler& handler_;
    XmlMode mode_;
    // Where the names of the open elements start, innermost last: a part nested five million deep keeps
    // twenty megabytes here, where views of the names would take eighty.
    std::vector<std::uint32_t> open_;
    SecureString scratch_; // decoded text, which may hold a password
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
    name = rest.substr(at, name_end(rest.substr(at)));
    if (name.empty()) {
        return Next::Malformed;
    }
    at += name.size();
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
    // Values are short nearly always: a loop finds their end sooner than a call.
    const char quote = rest[at];
    std::size_t close = at + 1;
    while (close < rest.size() && rest[close] != quote) {
        ++close;
    }
    if (close == rest.size()) {
        return Next::Malformed;
    }
    value = rest.substr(at + 1, close - at - 1);
    rest.remove_prefix(close + 1);
    return Next::Attribute;
}

std::string Attributes::decode_value(std::string_view raw) {
    std::string out;
    if (next_stop(raw, 0, true, true) == raw.size()) {
        out = raw;
    } else {
        decode(raw, out, true);
    }
    return out;
}

const char* Attributes::first_repeat() const {
    std::string_view rest = text_;
    std::string_view name, value;
    // Most tags carry one attribute or none, and those cannot repeat one.
    std::string_view first, second;
    if (next_attribute(rest, first, value) != Next::Attribute ||
        next_attribute(rest, second, value) != Next::Attribute) {
        return nullptr;
    }
    constexpr std::size_t kFew = 16;
    std::array<std::string_view, kFew> few;
    few[0] = first;
    few[1] = second;
    std::size_t count = 2;
    std::vector<NamePlace> many;
    while (next_attribute(rest, name, value) == Next::Attribute) {
        if (count < kFew) {
            few[count] = name;
        } else {
            if (many.empty()) {
                // Each attribute takes at least five bytes (` a=""`); what is reserved and not used is
                // never touched.
                many.reserve(text_.size() / 5);
                for (const auto seen : few) {
                    many.push_back(place_of(text_, seen));
                }
            }
            many.push_back(place_of(text_, name));
        }
        ++count;
    }
    if (count > kFew) {
        const auto at = earliest_repeat(text_, many);
        return at == kNoRepeat ? nullptr : text_.data() + at;
    }
    // A tag of a few attributes, which is every tag a spreadsheet program writes, compares them pairwise.
    for (std::size_t later = 1; later < count; ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (few[earlier] == few[later]) {
                return few[later].data();
            }
        }
    }
    return nullptr;
}

bool Attributes::well_formed() const {
    if (text_.empty()) {
        return true;
    }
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

std::size_t name_length(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (!kAsciiNameChars[byte]) {
                break;
            }
            ++at;
            continue;
        }
        std::size_t next = at;
        const auto c = vesmar_core::next_code_point(text, next);
        if (!c || !is_name_char(*c)) {
            break;
        }
        at = next;
    }
    return at;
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
    // Places in a part are kept in 32 bits; a part is at most 16,000,000 bytes, twice that decoded.
    if (part.size() > 0x7FFF'FFFF) {
        return std::unexpected(XmlError{XmlFault::Malformed, {}});
    }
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
        // A part declared ISO-8859-1 is read as its characters in both modes, since where a name ends
        // depends on what its bytes are.
        const std::string label = declared_encoding(raw);
        if (label == "ISO-8859-1") {
            decoded = from_latin1(raw);
        } else if (mode == XmlMode::Read &&
                   ((!label.empty() && label != "UTF-8" && label != "US-ASCII") || !valid_utf8(raw))) {
            return std::unexpected(XmlError{XmlFault::Malformed, {}});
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
