// SHA-256 on the processor's SHA extensions. This file alone is compiled with -msha -msse4.1; its code
// runs only after pbkdf2::intrinsics_available() said yes. It includes nothing but the intrinsics and the
// shared declarations, and keeps its helpers in an unnamed namespace, so that no function compiled here
// can stand in for one the rest of the program calls.
#include "vesmar-core/src/crypto/sha256_block.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace vesmar_core::pbkdf2 {
namespace {

alignas(16) const std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The SHA instructions keep the state as the two halves ABEF and CDGH.
struct Packed {
    __m128i abef;
    __m128i cdgh;
};

// From the words a..h held as (a, b, c, d) and (e, f, g, h).
inline Packed pack(__m128i abcd, __m128i efgh) {
    const __m128i badc = _mm_shuffle_epi32(abcd, 0xB1);
    const __m128i hgfe = _mm_shuffle_epi32(efgh, 0x1B);
    return {_mm_alignr_epi8(badc, hgfe, 8), _mm_blend_epi16(hgfe, badc, 0xF0)};
}

// Back to (a, b, c, d) and (e, f, g, h): the digest words, which are also the next message's first words.
inline void unpack(Packed s, __m128i& abcd, __m128i& efgh) {
    const __m128i feba = _mm_shuffle_epi32(s.abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(s.cdgh, 0xB1);
    abcd = _mm_blend_epi16(feba, dchg, 0xF0);
    efgh = _mm_alignr_epi8(dchg, feba, 8);
}

inline __m128i load(const std::uint32_t* words) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
}

inline void store(std::uint32_t* words, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words), value);
}

// Four rounds with message words w (already scheduled).
inline void rounds(Packed& s, __m128i w, int group) {
    __m128i k = _mm_add_epi32(w, load(kRound + 4 * group));
    s.cdgh = _mm_sha256rnds2_epu32(s.cdgh, s.abef, k);
    k = _mm_shuffle_epi32(k, 0x0E);
    s.abef = _mm_sha256rnds2_epu32(s.abef, s.cdgh, k);
}

// The 64 rounds over the message m0..m3 (words 0-3, 4-7, 8-11, 12-15), feed-forward included.
inline Packed compress(Packed start, __m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    Packed s = start;
    __m128i m[4] = {m0, m1, m2, m3};
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
        if (group >= 4) {
            // W[t..t+3] from W[t-16..t-13], W[t-12..t-9], W[t-8..t-5] and W[t-4..t-1].
            const __m128i w_minus_7 = _mm_alignr_epi8(m[(group + 3) % 4], m[(group + 2) % 4], 4);
            const __m128i partial =
                _mm_add_epi32(_mm_sha256msg1_epu32(m[group % 4], m[(group + 1) % 4]), w_minus_7);
            m[group % 4] = _mm_sha256msg2_epu32(partial, m[(group + 3) % 4]);
        }
        rounds(s, m[group % 4], group);
    }
    return {_mm_add_epi32(s.abef, start.abef), _mm_add_epi32(s.cdgh, start.cdgh)};
}

} // namespace

void compress_intrinsics(std::uint32_t state[8], const std::uint32_t block[16]) {
    const Packed done = compress(pack(load(state), load(state + 4)), load(block), load(block + 4),
                                 load(block + 8), load(block + 12));
    __m128i abcd;
    __m128i efgh;
    unpack(done, abcd, efgh);
    store(state, abcd);
    store(state + 4, efgh);
}

// The whole loop stays in registers: the pad states are packed once, and each digest leaves the rounds as
// the first two message vectors of the next compression; the padding vectors never change.
void iterate_intrinsics(Iteration& work, std::uint32_t count) {
    const Packed inner = pack(load(work.inner), load(work.inner + 4));
    const Packed outer = pack(load(work.outer), load(work.outer + 4));
    const __m128i pad0 = load(work.block + 8);
    const __m128i pad1 = load(work.block + 12);
    __m128i u0 = load(work.block);
    __m128i u1 = load(work.block + 4);
    __m128i sum0 = load(work.sum);
    __m128i sum1 = load(work.sum + 4);
    for (; count != 0; --count) {
        unpack(compress(inner, u0, u1, pad0, pad1), u0, u1);
        unpack(compress(outer, u0, u1, pad0, pad1), u0, u1);
        sum0 = _mm_xor_si128(sum0, u0);
        sum1 = _mm_xor_si128(sum1, u1);
    }
    store(work.block, u0);
    store(work.block + 4, u1);
    store(work.sum, sum0);
    store(work.sum + 4, sum1);
}

} // namespace vesmar_core::pbkdf2

#endif
