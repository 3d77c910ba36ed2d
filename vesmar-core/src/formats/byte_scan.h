#pragma once
// Scans of long texts eight bytes at a time. A vault near its size limit holds megabytes of plain
// characters (notes, base64), and a byte-by-byte loop over them dominated reading and writing it; these
// find where the next byte that needs attention may stand and leave that byte to the caller's own loop.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesmar_core::byte_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHighs = 0x8080808080808080;

// High bit set in each byte of `word` below `limit` (at most 0x80), exact in whether any is; bytes at or
// above 0x80 never count.
constexpr std::uint64_t bytes_below(std::uint64_t word, std::uint8_t limit) {
    return (word - kOnes * limit) & ~word & kHighs;
}

constexpr std::uint64_t bytes_equal(std::uint64_t word, char c) {
    return bytes_below(word ^ (kOnes * static_cast<std::uint8_t>(c)), 1);
}

inline std::uint64_t load(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

#if defined(__SSE2__)
// Sixteen bytes at a time: the high bit of each byte of the answer is set where a JSON string's byte
// needs attention ('"', '\\', a control character, and with `ascii_only` a byte from 0x80 up).
inline int json_stops(__m128i bytes, bool ascii_only) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i reverse_solidus = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    // Unsigned: a byte is a control character exactly when the smaller of it and 0x1F is itself.
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, reverse_solidus)),
                     _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes));
    return _mm_movemask_epi8(stops) | (ascii_only ? _mm_movemask_epi8(bytes) : 0);
}

inline __m128i load16(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
#endif

// A prefix of `text` (in whole words) without '"', '\\' or a control character and, when `ascii_only`,
// without a byte from 0x80 up: the characters a JSON string carries as they are.
inline std::size_t json_plain_prefix(std::string_view text, bool ascii_only) {
    const std::uint64_t high_mask = ascii_only ? kHighs : 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // A vault's base64 text or long notes are megabytes without a byte to stop at: four vectors a turn,
    // then single vectors; the word loop below finds the exact word a stop stands in.
    for (; i + 64 <= text.size(); i += 64) {
        const char* p = text.data() + i;
        if ((json_stops(load16(p), ascii_only) | json_stops(load16(p + 16), ascii_only) |
             json_stops(load16(p + 32), ascii_only) | json_stops(load16(p + 48), ascii_only)) != 0) {
            break;
        }
    }
    for (; i + 16 <= text.size() && json_stops(load16(text.data() + i), ascii_only) == 0; i += 16) {
    }
#endif
    for (; i + 8 <= text.size(); i += 8) {
        const std::uint64_t w = load(text.data() + i);
        if (((bytes_equal(w, '"') | bytes_equal(w, '\\') | bytes_below(w, 0x20)) & kHighs) != 0 ||
            (w & high_mask) != 0) {
            break;
        }
    }
    return i;
}

// A prefix of `text` (in whole words) of ASCII bytes only.
inline std::size_t ascii_prefix(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size() && (load(text.data() + i) & kHighs) == 0; i += 8) {
    }
    return i;
}

} // namespace vesmar_core::byte_scan
