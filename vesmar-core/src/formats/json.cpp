#include "vesmar-core/src/formats/json.h"

#include "vesmar-core/src/crypto/huge_pages.h"
#include "vesmar-core/src/formats/byte_scan.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

namespace vesmar_core {
namespace {

// The length of the well-formed UTF-8 sequence at `at` (Unicode's table of well-formed byte sequences:
// no overlong form, no surrogate, nothing past U+10FFFF), or 0.
std::size_t well_formed_utf8(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (second < low || second > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// Takes a string's characters as `Reader::string` hands them over, only to learn whether any came from
// an escape (those alone arrive one by one).
struct EscapeProbe {
    bool escaped = false;
    void append(const char*, std::size_t) {}
    void push_back(char) { escaped = true; }
};

// A reader of our own rather than nlohmann's: its lexer keeps a copy of every token in an ordinary
// buffer that is freed unwiped, and its error texts quote the text, which may be a decrypted item list.
// This one builds the tree directly, holds characters only in wiping strings, and never quotes the text.
// What it accepts, and how it types numbers, is exactly what nlohmann's strict parser accepts, less a
// byte-order mark, nesting past 128 levels and, when asked, repeated keys.
class Reader {
public:
    Reader(std::string_view text, DuplicateKeys duplicates, TakenMember* taken)
        : text_(text), duplicates_(duplicates), taken_(taken) {}

    bool document(Json& out) {
        if (!value(out, 0)) {
            return false;
        }
        skip_white_space();
        return at_ == text_.size() || refuse("trailing text after the JSON value");
    }

    const std::string& error() const { return error_; }

private:
    bool refuse(std::string_view what) {
        error_ = "syntax error at byte " + std::to_string(at_) + ": " + std::string(what);
        return false;
    }

    bool more() const { return at_ < text_.size(); }
    bool next_is(char c) const { return more() && text_[at_] == c; }
    bool next_is_digit() const { return more() && text_[at_] >= '0' && text_[at_] <= '9'; }

    void skip_white_space() {
        while (more() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    // `depth` counts the objects and arrays around the value.
    bool value(Json& out, std::size_t depth) {
        skip_white_space();
        if (!more()) {
            return refuse("unexpected end of input");
        }
        switch (text_[at_]) {
        case '{':
        case '[':
            if (depth + 1 > kMaxJsonDepth) {
                return refuse("recursion limit exceeded");
            }
            return text_[at_] == '{' ? object(out, depth + 1) : array(out, depth + 1);
        case '"': {
            SecureString text;
            if (!string(text)) {
                return false;
            }
            out = Json(std::move(text));
            return true;
        }
        case 't':
            return literal("true", Json(true), out);
        case 'f':
            return literal("false", Json(false), out);
        case 'n':
            return literal("null", Json(), out);
        default:
            if (text_[at_] == '-' || next_is_digit()) {
                return number(out);
            }
            return refuse("unexpected character");
        }
    }

    bool literal(std::string_view word, Json literal_value, Json& out) {
        if (text_.substr(at_, word.size()) != word) {
            return refuse("invalid literal");
        }
        at_ += word.size();
        out = std::move(literal_value);
        return true;
    }

    bool consume(char c) {
        if (!next_is(c)) {
            return false;
        }
        ++at_;
        return true;
    }

    // After the opening bracket: the members or elements that `read` reads one at a time, separated by
    // ",", up to `close`.
    template <class Read> bool sequence(char close, Read&& read) {
        skip_white_space();
        if (consume(close)) {
            return true;
        }
        for (;;) {
            if (!read()) {
                return false;
            }
            skip_white_space();
            if (consume(',')) {
                continue;
            }
            if (consume(close)) {
                return true;
            }
            return refuse(close == '}' ? "expected ',' or '}'" : "expected ',' or ']'");
        }
    }

    bool object(Json& out, std::size_t depth) {
        ++at_;
        out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        // Whether every object around this one lies on the taken member's path.
        const bool on_path = taken_ != nullptr && matched_ == depth - 1 && depth <= taken_->path.size();
        return sequence('}', [&] {
            skip_white_space();
            if (!next_is('"')) {
                return refuse("expected a key");
            }
            SecureString key;
            if (!string(key)) {
                return false;
            }
            // Where the key stands or would stand: the member is put there without a second search.
            const auto place = members.lower_bound(key);
            const bool repeated = place != members.end() && place->first == key;
            if (repeated && duplicates_ == DuplicateKeys::Refuse) {
                return refuse("duplicate field");
            }
            skip_white_space();
            if (!consume(':')) {
                return refuse("expected ':'");
            }
            Json member;
            const bool on_key = on_path && key == taken_->path[depth - 1];
            if (on_key && depth == taken_->path.size()) {
                // Where a repeated key is kept, the last occurrence decides, as it does in the tree.
                taken_->text = {};
                taken_->taken = false;
                skip_white_space();
                const std::size_t start = at_;
                EscapeProbe probe;
                if (next_is('"') && !string(probe)) {
                    return false;
                }
                if (at_ != start && !probe.escaped) {
                    taken_->text = text_.substr(start + 1, at_ - start - 2);
                    taken_->taken = true;
                    member = Json(Json::string_t());
                } else {
                    // Anything but a plain string is read again, into the tree.
                    at_ = start;
                    if (!value(member, depth)) {
                        return false;
                    }
                }
            } else {
                matched_ = on_key ? depth : matched_;
                const bool read = value(member, depth);
                matched_ = on_path ? depth - 1 : matched_;
                if (!read) {
                    return false;
                }
            }
            // The last of two equal keys wins, as in any generic JSON tree.
            if (repeated) {
                place->second = std::move(member);
            } else {
                members.emplace_hint(place, std::move(key), std::move(member));
            }
            return true;
        });
    }

    bool array(Json& out, std::size_t depth) {
        ++at_;
        out = Json::array();
        auto& elements = out.get_ref<Json::array_t&>();
        return sequence(']', [&] {
            Json element;
            if (!value(element, depth)) {
                return false;
            }
            elements.push_back(std::move(element));
            return true;
        });
    }

    std::size_t utf8_sequence() const { return well_formed_utf8(text_, at_); }

    // At the opening quotation mark; appends the string's characters to `out`.
    template <class Text> bool string(Text& out) {
        ++at_;
        std::size_t run = at_;
        for (;;) {
            at_ += byte_scan::json_plain_prefix(text_.substr(at_), true);
            if (!more()) {
                return refuse("unterminated string");
            }
            const auto byte = static_cast<unsigned char>(text_[at_]);
            if (byte == '"' || byte == '\\') {
                out.append(text_.data() + run, at_ - run);
                if (byte == '"') {
                    ++at_;
                    return true;
                }
                if (!escape(out)) {
                    return false;
                }
                run = at_;
            } else if (byte < 0x20) {
                return refuse("control character in a string");
            } else if (byte < 0x80) {
                ++at_;
            } else {
                const std::size_t length = utf8_sequence();
                if (length == 0) {
                    return refuse("invalid UTF-8 in a string");
                }
                at_ += length;
            }
        }
    }

    // At the reverse solidus.
    template <class Text> bool escape(Text& out) {
        if (text_.size() - at_ < 2) {
            return refuse("unterminated string");
        }
        const char kind = text_[at_ + 1];
        at_ += 2;
        if (kind == 'u') {
            return unicode_escape(out);
        }
        static constexpr std::string_view kEscaped = "\"\\/bfnrt";
        static constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
        const auto which = kEscaped.find(kind);
        if (which == std::string_view::npos) {
            at_ -= 1;
            return refuse("invalid escape");
        }
        out.push_back(kMeant[which]);
        return true;
    }

    // Four hexadecimal digits at `at_`, or nothing.
    std::optional<char32_t> hex4() {
        if (text_.size() - at_ < 4) {
            return std::nullopt;
        }
        char32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text_[at_ + i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return std::nullopt;
            }
            value = (value << 4) | static_cast<char32_t>(digit);
        }
        at_ += 4;
        return value;
    }

    // After "\u": one code point, a surrogate pair standing for one character above U+FFFF.
    template <class Text> bool unicode_escape(Text& out) {
        auto code = hex4();
        if (!code) {
            return refuse("\\u must be followed by four hexadecimal digits");
        }
        if (*code >= 0xDC00 && *code <= 0xDFFF) {
            return refuse("a low surrogate must follow a high surrogate");
        }
        if (*code >= 0xD800 && *code <= 0xDBFF) {
            if (text_.substr(at_, 2) != "\\u") {
                return refuse("a high surrogate must be followed by a low surrogate");
            }
            at_ += 2;
            const auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                return refuse("a high surrogate must be followed by a low surrogate");
            }
            *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
        }
        const char32_t c = *code;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        return true;
    }

    // JSON's number grammar. Typed as nlohmann types it: a whole number without sign that fits 64 bits
    // is unsigned, a negative one that fits is a signed integer, everything else (a fraction, an
    // exponent, an integer too large) a float; a float beyond the range of a double is refused.
    // Skips a run of digits; false when there is none.
    bool digits() {
        if (!next_is_digit()) {
            return false;
        }
        while (next_is_digit()) {
            ++at_;
        }
        return true;
    }

    // The whole text from `first` to `last` as an `Integer`, or false when it does not fit.
    template <class Integer> static bool integer(const char* first, const char* last, Json& out) {
        Integer value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        if (ec != std::errc() || end != last) {
            return false;
        }
        out = Json(value);
        return true;
    }

    bool number(Json& out) {
        const std::size_t start = at_;
        const bool negative = consume('-');
        if (!next_is_digit()) {
            return refuse("invalid number");
        }
        if (!consume('0')) {
            digits();
        }
        bool whole = true;
        if (consume('.')) {
            if (!digits()) {
                return refuse("invalid number");
            }
            whole = false;
        }
        if (consume('e') || consume('E')) {
            if (!consume('+')) {
                consume('-');
            }
            if (!digits()) {
                return refuse("invalid number");
            }
            whole = false;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        if (whole &&
            (negative ? integer<std::int64_t>(first, last, out) : integer<std::uint64_t>(first, last, out))) {
            return true;
        }
        // strtod needs a terminated text; the C locale keeps "." the decimal point whatever the process's.
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
        const SecureString token(first, last);
        char* end = nullptr;
        const double value = strtod_l(token.c_str(), &end, c_locale);
        if (c_locale == nullptr || end != token.c_str() + token.size()) {
            return refuse("invalid number");
        }
        if (!std::isfinite(value)) {
            return refuse("number overflow");
        }
        out = Json(value);
        return true;
    }

    std::string_view text_;
    DuplicateKeys duplicates_;
    TakenMember* taken_;
    // How many keys of the taken member's path the objects around the current value match.
    std::size_t matched_ = 0;
    std::size_t at_ = 0;
    std::string error_;
};

} // namespace

namespace {

Described<Json> read_document(std::string_view text, DuplicateKeys duplicates, TakenMember* taken) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        return refuse("byte-order mark before JSON value");
    }
    try {
        Json result;
        Reader reader(text, duplicates, taken);
        if (!reader.document(result)) {
            return refuse(reader.error());
        }
        return result;
    } catch (const std::exception&) {
        // Only memory exhaustion can get here.
        return refuse("out of memory");
    }
}

} // namespace

Described<Json> parse_json(std::string_view text, DuplicateKeys duplicates) {
    return read_document(text, duplicates, nullptr);
}

Described<Json> parse_json(std::string_view text, DuplicateKeys duplicates, TakenMember& member) {
    member.text = {};
    member.taken = false;
    auto value = read_document(text, duplicates, member.path.empty() ? nullptr : &member);
    if (!value) {
        // A refused text yields nothing, the member included.
        member.text = {};
        member.taken = false;
    }
    return value;
}

namespace {

template <class Text> void append_escaped(Text& out, std::string_view text);

// The bytes `text` takes as a JSON string literal, quotation marks included, or nothing when it is not
// valid UTF-8: one scan both counts and checks, so that writing the text later only copies.
std::optional<std::size_t> literal_length(std::string_view text) {
    std::size_t bytes = text.size() + 2;
    for (std::size_t at = 0; at < text.size();) {
        at += byte_scan::json_plain_prefix(text.substr(at), true);
        if (at == text.size()) {
            break;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            const std::size_t length = well_formed_utf8(text, at);
            if (length == 0) {
                return std::nullopt;
            }
            at += length;
            continue;
        }
        if (byte < 0x20) {
            // \b \t \n \f \r take two bytes, every other control character six (\u00xx).
            const bool short_form =
                byte == '\b' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r';
            bytes += short_form ? 1u : 5u;
        } else if (byte == '"' || byte == '\\') {
            bytes += 1;
        }
        ++at;
    }
    return bytes;
}

// Counts what `write_compact` writes and checks every string and key for UTF-8, so that the text is
// built in a buffer of its final size: the plaintext of a large vault is megabytes, and a wiping string
// that grows step by step copies and wipes it again at every step.
bool measure(const Json& value, std::size_t& bytes) {
    switch (value.type()) {
    case Json::value_t::null:
        bytes += 4;
        return true;
    case Json::value_t::boolean:
        bytes += value.get<bool>() ? 4u : 5u;
        return true;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
        char digits[24];
        const auto written = value.is_number_unsigned()
                                 ? std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>())
                                 : std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>());
        bytes += static_cast<std::size_t>(written.ptr - digits);
        return true;
    }
    case Json::value_t::string: {
        const auto length = literal_length(value.get_ref<const Json::string_t&>());
        bytes += length.value_or(0);
        return length.has_value();
    }
    case Json::value_t::array: {
        const auto& elements = value.get_ref<const Json::array_t&>();
        // The brackets and a comma between two elements.
        bytes += 2 + (elements.empty() ? 0 : elements.size() - 1);
        for (const auto& element : elements) {
            if (!measure(element, bytes)) {
                return false;
            }
        }
        return true;
    }
    case Json::value_t::object: {
        const auto& members = value.get_ref<const Json::object_t&>();
        // The braces, a colon for each member and a comma between two.
        bytes += 2 + (members.empty() ? 0 : members.size() * 2 - 1);
        for (const auto& [key, member] : members) {
            const auto length = literal_length(key);
            if (!length || !measure(member, bytes)) {
                return false;
            }
            bytes += *length;
        }
        return true;
    }
    case Json::value_t::number_float:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    bytes += value.dump().size();
    return true;
}

// Writes into a buffer that `measure` sized: no check of room or of UTF-8 on the way.
struct Cursor {
    char* at;
    void push_back(char c) { *at++ = c; }
    void append(const char* text, std::size_t n) {
        std::memcpy(at, text, n);
        at += n;
    }
    void append(const char* first, const char* last) {
        append(first, static_cast<std::size_t>(last - first));
    }
    Cursor& operator+=(std::string_view text) {
        append(text.data(), text.size());
        return *this;
    }
};

// The bytes nlohmann's dump() writes, without its byte-by-byte UTF-8 decoder on every string: the
// plaintext of a large vault is megabytes of notes. Floating-point numbers (which item lists do not hold)
// and the kinds the system never builds are still written by nlohmann, so that their form cannot drift.
void write_compact(Cursor& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        out.at = value.is_number_unsigned()
                     ? std::to_chars(out.at, out.at + 24, value.get<std::uint64_t>()).ptr
                     : std::to_chars(out.at, out.at + 24, value.get<std::int64_t>()).ptr;
        return;
    case Json::value_t::string:
        append_escaped(out, value.get_ref<const Json::string_t&>());
        return;
    case Json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            write_compact(out, element);
        }
        out.push_back(']');
        return;
    }
    case Json::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            append_escaped(out, key);
            out.push_back(':');
            write_compact(out, member);
        }
        out.push_back('}');
        return;
    }
    case Json::value_t::number_float:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    const auto text = value.dump();
    out += std::string_view(text.data(), text.size());
}

} // namespace

Described<void> append_compact(SecureString& out, const Json& value, std::size_t spare) {
    try {
        std::size_t bytes = 0;
        if (!measure(value, bytes)) {
            return refuse("invalid UTF-8 in a string");
        }
        const std::size_t start = out.size();
        out.reserve(start + bytes + spare);
        // A whole vault in the clear is megabytes, written next.
        advise_huge_pages(out.data(), out.capacity());
        // Only nlohmann's writing of a float can throw (out of memory); it must not leave the overwrite.
        bool written = true;
        out.resize_and_overwrite(start + bytes, [&](char* text, std::size_t) noexcept {
            try {
                Cursor cursor{text + start};
                write_compact(cursor, value);
                return start + bytes;
            } catch (...) {
                written = false;
                return start;
            }
        });
        if (!written) {
            return refuse("out of memory");
        }
        return {};
    } catch (const std::exception& ex) {
        return refuse(ex.what());
    }
}

Described<SecureString> dump_compact(const Json& value, std::size_t spare) {
    SecureString out;
    if (auto written = append_compact(out, value, spare); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return out;
}

bool valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        at += byte_scan::ascii_prefix(text.substr(at));
        if (at == text.size()) {
            break;
        }
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = well_formed_utf8(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

namespace {

template <class Text> void append_escaped(Text& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // Runs that need no escape are copied whole: an envelope's `data` is megabytes of such characters.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        i += byte_scan::json_plain_prefix(text.substr(i), false);
        if (i == text.size()) {
            break;
        }
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

} // namespace

void append_json_string(SecureString& out, std::string_view text) {
    append_escaped(out, text);
}
void append_json_string(std::string& out, std::string_view text) {
    append_escaped(out, text);
}

std::optional<std::uint64_t> plain_unsigned(const Json& value) {
    if (!value.is_number_unsigned()) {
        return std::nullopt;
    }
    return value.get<std::uint64_t>();
}

} // namespace vesmar_core
