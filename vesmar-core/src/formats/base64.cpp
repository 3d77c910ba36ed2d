#include "vesmar-core/src/formats/base64.h"

#include "vesmar-core/src/crypto/huge_pages.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesmar_core {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_values() {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return values;
}
constexpr auto kValues = make_values();

// The two symbols of each 12-bit group, so that three bytes take two look-ups.
constexpr std::array<std::array<char, 2>, 4096> make_pairs() {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    }
    return pairs;
}
constexpr auto kPairs = make_pairs();

int value_of(char c) {
    return kValues[static_cast<unsigned char>(c)];
}

// `to` has room for the padded text of `bytes`.
void encode_into(std::span<const std::uint8_t> bytes, char* to) {
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        const auto& high = kPairs[n >> 12];
        const auto& low = kPairs[n & 4095];
        to[0] = high[0];
        to[1] = high[1];
        to[2] = low[0];
        to[3] = low[1];
        to += 4;
    }
    const std::size_t rest = bytes.size() - i;
    if (rest != 0) {
        const std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0u);
        to[0] = kAlphabet[(n >> 18) & 63];
        to[1] = kAlphabet[(n >> 12) & 63];
        to[2] = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        to[3] = '=';
    }
}

template <class Text> Text encode_to(std::span<const std::uint8_t> bytes) {
    // Written once into a buffer of the final size, with no fill before: an envelope's `data` is
    // megabytes long. The length handed back is ours, not the one the callback is given, which g++ 12's
    // library may have rounded up to the capacity it allocated.
    const std::size_t length = (bytes.size() + 2) / 3 * 4;
    Text out;
    out.resize_and_overwrite(length, [&](char* to, std::size_t) {
        advise_huge_pages(to, length);
        encode_into(bytes, to);
        return length;
    });
    return out;
}

// The length, a multiple of sixteen, of a prefix of `text` made of base64 symbols only. An envelope's
// `data` is checked several times a save, and it is megabytes long.
std::size_t symbol_prefix(std::string_view text) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Signed comparisons: a byte from 0x80 up counts as negative and so falls in no range.
    const auto within = [](__m128i bytes, char low, char high) {
        return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(low - 1))),
                             _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(high + 1))));
    };
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        // '/' comes right before the digits.
        const __m128i symbols =
            _mm_or_si128(_mm_or_si128(within(bytes, 'A', 'Z'), within(bytes, 'a', 'z')),
                         _mm_or_si128(within(bytes, '/', '9'), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+'))));
        if (_mm_movemask_epi8(symbols) != 0xFFFF) {
            break;
        }
    }
#endif
    return i;
}

std::optional<std::size_t> canonical_length(std::string_view text, std::size_t max_text) {
    if (text.size() > max_text || text.size() % 4 != 0) {
        return std::nullopt;
    }
    if (text.empty()) {
        return 0;
    }
    std::size_t padding = 0;
    if (text[text.size() - 1] == '=') {
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    const std::size_t symbols = text.size() - padding;
    // Every symbol's value is 0 to 63 and every other byte's -1: one sign test for four symbols.
    std::size_t i = symbol_prefix(text.substr(0, symbols));
    for (; i + 4 <= symbols; i += 4) {
        if ((value_of(text[i]) | value_of(text[i + 1]) | value_of(text[i + 2]) | value_of(text[i + 3])) < 0) {
            return std::nullopt;
        }
    }
    for (; i < symbols; ++i) {
        if (value_of(text[i]) < 0) {
            return std::nullopt;
        }
    }
    // The bits of the last symbol that carry no data must be zero, or two texts would name one value.
    const int last = value_of(text[symbols - 1]);
    if ((padding == 1 && (last & 0x03) != 0) || (padding == 2 && (last & 0x0F) != 0)) {
        return std::nullopt;
    }
    return text.size() / 4 * 3 - padding;
}

// `out` has room for the canonical length of `text`, which is canonical.
void decode_to(std::string_view text, std::uint8_t* out) {
    const auto quad = [&](std::size_t at) {
        return static_cast<std::uint32_t>(value_of(text[at])) << 18 |
               static_cast<std::uint32_t>(value_of(text[at + 1])) << 12 |
               static_cast<std::uint32_t>(value_of(text[at + 2])) << 6 |
               static_cast<std::uint32_t>(value_of(text[at + 3]));
    };
    const bool padded = !text.empty() && text.back() == '=';
    const std::size_t whole = padded ? text.size() - 4 : text.size();
    for (std::size_t at = 0; at < whole; at += 4) {
        const std::uint32_t n = quad(at);
        out[0] = static_cast<std::uint8_t>(n >> 16);
        out[1] = static_cast<std::uint8_t>(n >> 8);
        out[2] = static_cast<std::uint8_t>(n);
        out += 3;
    }
    if (padded) {
        // The last group: "xy==" carries one byte, "xyz=" two; "=" counts as zero bits here.
        const std::size_t at = whole;
        const std::uint32_t n =
            static_cast<std::uint32_t>(value_of(text[at])) << 18 |
            static_cast<std::uint32_t>(value_of(text[at + 1])) << 12 |
            (text[at + 2] == '=' ? 0u : static_cast<std::uint32_t>(value_of(text[at + 2])) << 6);
        out[0] = static_cast<std::uint8_t>(n >> 16);
        if (text[at + 2] != '=') {
            out[1] = static_cast<std::uint8_t>(n >> 8);
        }
    }
}

} // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    return encode_to<std::string>(bytes);
}

SecureString encode_base64_secure(std::span<const std::uint8_t> bytes) {
    return encode_to<SecureString>(bytes);
}

void decode_canonical_piece(std::string_view piece, std::uint8_t* out) {
    decode_to(piece, out);
}

std::optional<std::size_t> canonical_base64_length(std::string_view text) {
    return canonical_length(text, kMaxBase64Text);
}

Result<std::vector<std::uint8_t>> decode(std::string_view text, std::optional<std::size_t> expected_length) {
    const auto length = canonical_base64_length(text);
    if (!length || (expected_length && *expected_length != *length)) {
        return std::unexpected(err());
    }
    std::vector<std::uint8_t> out(*length);
    decode_to(text, out.data());
    return out;
}

Result<SecretBytes> decode_base64_secure(std::string_view text, std::size_t max_bytes) {
    // Four symbols carry three bytes; a text longer than that bound cannot fit.
    const std::size_t max_text = max_bytes / 3 * 4 + 4;
    const auto length = canonical_length(text, max_text);
    if (!length || *length > max_bytes) {
        return std::unexpected(err());
    }
    auto out = SecretBytes::for_overwrite(*length);
    decode_to(text, out.data());
    return out;
}

} // namespace vesmar_core
