#include "vesmar-core/src/autofill/host.h"

#include "vesmar-core/src/items/text_rules.h"

#include <algorithm>
#include <memory>
#include <unicode/uidna.h>
#include <vector>

namespace vesmar_core::autofill::host {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Returns -1 for a character that is no hex digit. Decimal and octal readers use it as well and
// compare the result with their radix.
int hex_value(char c) {
    if (is_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Gives at least one part even for an empty text, so callers may use `back()` unchecked. Empty
// parts are kept: "a." gives "a" and "", which is how a trailing dot is recognised.
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(dot + 1);
    }
}

// Values past 2^32 fail every range check that follows, so a long run of digits stops growing there
// instead of overflowing.
constexpr std::uint64_t kBeyondIpv4 = std::uint64_t{1} << 40;

// One part of an IPv4 address: decimal, octal behind "0" or hexadecimal behind "0x"; "0x" alone is 0.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) {
        return std::nullopt;
    }
    unsigned radix = 10;
    // The hexadecimal prefix must be tested before the plain "0", or "0x10" would be taken as
    // octal and fail at the "x". A single "0" has neither prefix and stays decimal.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        const int digit = hex_value(c);
        // A digit too large for the radix voids the part: "010" is 8, but "08" is no number.
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) {
            return std::nullopt;
        }
        // The cap keeps `value` at 2^40 or below, so the next multiplication by at most 16 fits
        // easily in 64 bits.
        value = std::min(value * radix + static_cast<unsigned>(digit), kBeyondIpv4);
    }
    return value;
}

// A host whose last label is a number is meant as an IPv4 address, and fails if it is not a valid one:
// "example.0x1" must never pass as a domain that some other resolver reads as an address.
bool ends_in_a_number(std::string_view domain) {
    auto parts = split_on_dots(domain);
    // One trailing dot is set aside so that "1.2.3.4." is still seen as an address. A single empty
    // part means the text itself was empty.
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const auto last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) {
        return true;
    }
    return ipv4_number(last).has_value();
}

std::optional<Host> parse_ipv4(std::string_view text) {
    auto parts = split_on_dots(text);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = ipv4_number(part);
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(*number);
    }
    if (numbers.empty()) {
        return std::nullopt;
    }
    // The last number fills every byte the earlier ones leave: "127.1" is 127.0.0.1.
    const std::uint64_t last = numbers.back();
    if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
        return std::nullopt;
    }
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::nullopt;
        }
        // The first number lands in the top byte (shift 24), the next at 16, then 8. These bytes
        // cannot overlap the last number, whose limit was checked above.
        address += numbers[i] << (8 * (3 - i));
    }
    return Ipv4{static_cast<std::uint32_t>(address)};
}

// Fills `address` from the left, with `piece` as the next slot, and notes in `compress` the slot
// that follows a "::". Only at the end are the pieces behind the gap moved right.
std::optional<Host> parse_ipv6(std::string_view text) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t at = 0;
    // Past the end this yields a zero character, which equals none of the characters tested for,
    // so the comparisons below need no bounds check of their own.
    const auto c = [&]() -> char { return at < text.size() ? text[at] : '\0'; };
    const auto at_end = [&] { return at >= text.size(); };

    if (c() == ':') {
        if (text.substr(at, 2) != "::") {
            return std::nullopt;
        }
        at += 2;
        // The gap takes up one slot itself, which stays zero, so "::" stands for at least one zero
        // piece.
        compress = ++piece;
    }
    while (!at_end()) {
        // Refuses a ninth piece, and keeps the writes below inside the array.
        if (piece == 8) {
            return std::nullopt;
        }
        // The colon after a piece was already consumed with that piece, so one found here is the
        // second of a "::". A second gap would be ambiguous and is refused.
        if (c() == ':') {
            if (compress) {
                return std::nullopt;
            }
            ++at;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Stops after four digits; a fifth is then neither a colon nor the end, and is refused
        // below.
        while (length < 4 && !at_end() && hex_value(c()) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(c()));
            ++at;
            ++length;
        }
        if (c() == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0 || piece > 6) {
                return std::nullopt;
            }
            // The digits just read as hexadecimal were the first decimal part, so the position
            // goes back to read them again.
            at -= length;
            std::size_t numbers_seen = 0;
            while (!at_end()) {
                if (numbers_seen > 0) {
                    if (c() != '.' || numbers_seen >= 4) {
                        return std::nullopt;
                    }
                    ++at;
                }
                if (!is_digit(c())) {
                    return std::nullopt;
                }
                std::optional<unsigned> number;
                while (!at_end() && is_digit(c())) {
                    const auto digit = static_cast<unsigned>(c() - '0');
                    // True only when a digit was read and the number so far is 0: "0" alone
                    // passes, "01" does not.
                    if (number == 0u) {
                        return std::nullopt; // no leading zero
                    }
                    number = number ? *number * 10 + digit : digit;
                    if (*number > 255) {
                        return std::nullopt;
                    }
                    ++at;
                }
                // Two decimal parts share one piece: for "192.168" it becomes 192 * 256 + 168 =
                // 0xC0A8. `piece` moves on after the second and the fourth part.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *number);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece;
                }
            }
            if (numbers_seen != 4) {
                return std::nullopt;
            }
            // The inner loop ran to the end of the text, so an embedded IPv4 address can only
            // stand last.
            break;
        }
        if (c() == ':') {
            ++at;
            // A single colon at the end is refused, as in "1:2:"; in "1::" another colon still
            // follows, so it passes.
            if (at_end()) {
                return std::nullopt;
            }
        } else if (!at_end()) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // The pieces after "::" move to the end; the gap is zeros.
        std::size_t swaps = piece - *compress;
        piece = 7;
        // Works from the back, swapping so that the vacated slots receive zeros. For "1::2:3",
        // `compress` is 2 and `swaps` is 2: slot 3 goes to 7, then slot 2 to 6.
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return Ipv6{address};
}

// Decodes once. A "%" without two hex digits behind it stays as it is, and so does one that
// decoding produces: "%2541" becomes "%41". Either is refused later, because "%" is a forbidden
// byte.
std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (!next_code_point(text, at)) {
            return false;
        }
    }
    return true;
}

// Applied after decoding and mapping, because both can bring in a delimiter: "a%2Fb" has become
// "a/b" by then and must not pass as a host name.
bool is_forbidden_domain_byte(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) {
        return true; // controls, space, delete; anything not ASCII has no place in the ASCII form
    }
    return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

struct IdnaCloser {
    void operator()(UIDNA* idna) const noexcept { uidna_close(idna); }
};

// UTS #46 ToASCII, non-transitional, with the bidirectional and joiner rules but neither the STD3
// character rules, nor the hyphen rules, nor the DNS length limits: the checks a browser's address bar
// applies, so that a host means here what it means there.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UIDNA, IdnaCloser> idna(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                                                      UIDNA_NONTRANSITIONAL_TO_ASCII |
                                                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                                                  &status));
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                       UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    const auto length = static_cast<std::int32_t>(domain.size());
    std::string ascii(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Reset on each attempt, since ICU functions return at once when handed a status that
        // already holds a failure.
        status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const auto written = uidna_nameToASCII_UTF8(idna.get(), domain.data(), length, ascii.data(),
                                                    static_cast<std::int32_t>(ascii.size()), &info, &status);
        // On overflow ICU returns the length it needs, so the second attempt has a buffer of
        // exactly that size. The missing room for a terminator is a warning, which `U_FAILURE`
        // does not count.
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            ascii.assign(static_cast<std::size_t>(written), '\0');
            continue;
        }
        // Rule violations are reported in `info.errors`, apart from the status, so both need
        // testing. The length test catches a host that maps to nothing, such as a lone soft
        // hyphen.
        if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0 || written <= 0) {
            return std::nullopt;
        }
        ascii.resize(static_cast<std::size_t>(written));
        return ascii;
    }
    return std::nullopt;
}

std::string ipv6_text(const std::array<std::uint16_t, 8>& pieces) {
    // The first longest run of two or more zero pieces becomes "::".
    std::optional<std::size_t> compress;
    // Starting at 1 leaves a single zero piece written out, and the strict comparison below keeps
    // the first of two equal runs.
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t run = 0;
        while (i + run < 8 && pieces[i + run] == 0) {
            ++run;
        }
        if (run > longest) {
            longest = run;
            compress = i;
        }
        i += run == 0 ? 1 : run;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    bool skip_zeros = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (skip_zeros && pieces[i] == 0) {
            continue;
        }
        skip_zeros = false;
        if (compress == i) {
            // A preceding piece has already written one colon, so one more completes the "::"; at
            // the very start both are needed. 2001:db8:0:0:1:0:0:1 comes out as
            // "2001:db8::1:0:0:1".
            out += i == 0 ? "::" : ":";
            skip_zeros = true;
            continue;
        }
        std::string hex;
        // The `hex.empty()` test makes the loop run once for a zero piece, which gives "0";
        // leading zeros are not written.
        for (unsigned value = pieces[i]; hex.empty() || value != 0; value >>= 4) {
            hex.insert(hex.begin(), kDigits[value & 0xF]);
        }
        out += hex;
        if (i != 7) {
            out += ':';
        }
    }
    return out;
}

} // namespace

std::optional<Host> parse(std::string_view input) {
    if (input.empty()) {
        return std::nullopt;
    }
    if (input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') {
            return std::nullopt;
        }
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    // Bytes that do not decode are the replacement character, which the mapping refuses anyway.
    const auto decoded = percent_decode(input);
    if (!is_valid_utf8(decoded)) {
        return std::nullopt;
    }
    auto ascii = domain_to_ascii(decoded);
    if (!ascii || std::any_of(ascii->begin(), ascii->end(), [](char c) {
            return is_forbidden_domain_byte(static_cast<unsigned char>(c));
        })) {
        return std::nullopt;
    }
    // Looks at the mapped text, since mapping turns full-width digits into ASCII ones. Once this
    // holds, a failing IPv4 read is final.
    if (ends_in_a_number(*ascii)) {
        return parse_ipv4(*ascii);
    }
    return Domain{std::move(*ascii)};
}

std::string serialize(const Host& host) {
    if (const auto* domain = std::get_if<Domain>(&host)) {
        return domain->ascii;
    }
    if (const auto* ipv4 = std::get_if<Ipv4>(&host)) {
        std::string out;
        // Writes the highest byte first, always as four decimal parts, whatever short or
        // hexadecimal form was read.
        for (int shift = 24; shift >= 0; shift -= 8) {
            out += std::to_string((ipv4->address >> shift) & 0xFF);
            if (shift != 0) {
                out += '.';
            }
        }
        return out;
    }
    // The brackets keep the colons of the address apart from the one in front of a port.
    std::string out = "[";
    out += ipv6_text(std::get<Ipv6>(host).pieces);
    out += ']';
    return out;
}

} // namespace vesmar_core::autofill::host
