#include "vesmar-core/src/crypto/pbkdf2.h"

#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/sha256_block.h"

// SHA256_Transform is OpenSSL's one public entry to its bare block function; version 3 marks the
// low-level digest interface deprecated but keeps it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <openssl/sha.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vesmar_core::pbkdf2 {
namespace {

constexpr std::size_t kBlockBytes = 64;
constexpr std::size_t kDigestBytes = 32;
constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

[[noreturn]] void fail(const char* what) {
    std::fputs(what, stderr);
    std::abort();
}

void compress_library(std::uint32_t state[8], const std::uint32_t block[16]) {
    SHA256_CTX ctx;
    unsigned char bytes[kBlockBytes];
    for (std::size_t i = 0; i < 16; ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            bytes[4 * i + b] = static_cast<unsigned char>(block[i] >> (24 - 8 * b));
        }
    }
    for (std::size_t i = 0; i < 8; ++i) {
        ctx.h[i] = state[i];
    }
    SHA256_Transform(&ctx, bytes);
    for (std::size_t i = 0; i < 8; ++i) {
        state[i] = ctx.h[i];
    }
    wipe(&ctx, sizeof ctx);
    wipe(bytes, sizeof bytes);
}

void iterate_library(Iteration& work, std::uint32_t count) {
    for (; count != 0; --count) {
        for (const auto* pad : {work.inner, work.outer}) {
            for (std::size_t i = 0; i < 8; ++i) {
                work.state[i] = pad[i];
            }
            compress_library(work.state, work.block);
            for (std::size_t i = 0; i < 8; ++i) {
                work.block[i] = work.state[i];
            }
        }
        for (std::size_t i = 0; i < 8; ++i) {
            work.sum[i] ^= work.block[i];
        }
    }
}

struct Functions {
    Compress compress;
    Iterate iterate;
};

Functions functions(Engine engine) {
    if (engine == Engine::fastest) {
        engine = intrinsics_available() ? Engine::intrinsics : Engine::library;
    }
    if (engine == Engine::library) {
        return {compress_library, iterate_library};
    }
#if defined(__x86_64__)
    if (intrinsics_available()) {
        return {compress_intrinsics, iterate_intrinsics};
    }
#endif
    fail("SHA extensions asked for on a processor without them\n");
}

// Everything derived from the password and the salt; wiped whole at the end.
struct Scratch {
    Iteration work;
    std::uint8_t key[kBlockBytes];      // the HMAC key padded to one block
    std::uint8_t tail[2 * kBlockBytes]; // the last block(s) of the first HMAC's inner message
    std::uint32_t words[16];
};

void to_words(const std::uint8_t* bytes, std::uint32_t words[16]) {
    for (std::size_t i = 0; i < 16; ++i) {
        words[i] = std::uint32_t{bytes[4 * i]} << 24 | std::uint32_t{bytes[4 * i + 1]} << 16 |
                   std::uint32_t{bytes[4 * i + 2]} << 8 | std::uint32_t{bytes[4 * i + 3]};
    }
}

// The padded 96-byte message (a 64-byte pad block, then a 32-byte digest) that every HMAC after the
// first hashes in both its halves: only the digest words change.
void set_digest_padding(std::uint32_t block[16]) {
    block[8] = 0x80000000;
    for (std::size_t i = 9; i < 15; ++i) {
        block[i] = 0;
    }
    block[15] = (kBlockBytes + kDigestBytes) * 8;
}

// The state after absorbing the key block XOR `pad`.
void pad_state(Scratch& s, std::uint8_t pad, std::uint32_t state[8], Compress compress) {
    std::uint8_t padded[kBlockBytes];
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        padded[i] = static_cast<std::uint8_t>(s.key[i] ^ pad);
    }
    to_words(padded, s.words);
    wipe(padded, sizeof padded);
    for (std::size_t i = 0; i < 8; ++i) {
        state[i] = kInitial[i];
    }
    compress(state, s.words);
}

// U1 of output block `index` into work.block[0..8): the HMAC of salt || INT(index).
void first_hmac(Scratch& s, std::span<const std::uint8_t> salt, std::uint32_t index, Compress compress) {
    auto& w = s.work;
    for (std::size_t i = 0; i < 8; ++i) {
        w.state[i] = w.inner[i];
    }
    std::size_t done = 0;
    while (salt.size() - done >= kBlockBytes) {
        to_words(salt.data() + done, s.words);
        compress(w.state, s.words);
        done += kBlockBytes;
    }
    // What is left of the salt, the block index, 0x80, zeros and the message length in bits.
    std::size_t n = 0;
    for (; done + n < salt.size(); ++n) {
        s.tail[n] = salt[done + n];
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
        s.tail[n++] = static_cast<std::uint8_t>(index >> shift);
    }
    s.tail[n++] = 0x80;
    const std::size_t blocks = n + 8 <= kBlockBytes ? 1 : 2;
    while (n < blocks * kBlockBytes - 8) {
        s.tail[n++] = 0;
    }
    const std::uint64_t bits = (std::uint64_t{kBlockBytes} + salt.size() + 4) * 8;
    for (int shift = 56; shift >= 0; shift -= 8) {
        s.tail[n++] = static_cast<std::uint8_t>(bits >> shift);
    }
    for (std::size_t b = 0; b < blocks; ++b) {
        to_words(s.tail + b * kBlockBytes, s.words);
        compress(w.state, s.words);
    }
    // The outer hash over the inner digest.
    for (std::size_t i = 0; i < 8; ++i) {
        w.block[i] = w.state[i];
        w.state[i] = w.outer[i];
    }
    set_digest_padding(w.block);
    compress(w.state, w.block);
    for (std::size_t i = 0; i < 8; ++i) {
        w.block[i] = w.state[i];
        w.sum[i] = w.state[i];
    }
}

} // namespace

bool intrinsics_available() noexcept {
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return false;
    }
    const bool sse = (c & bit_SSSE3) != 0 && (c & bit_SSE4_1) != 0;
    if (!sse || __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
        return false;
    }
    return (b & bit_SHA) != 0;
#else
    return false;
#endif
}

SecretBytes derive(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                   std::uint32_t iterations, std::size_t length, Engine engine) {
    if (iterations == 0) {
        fail("PBKDF2 asked for without iterations\n");
    }
    const auto [compress, iterate] = functions(engine);
    SecretBytes out(length);
    Scratch s{};
    if (password.size() > kBlockBytes) {
        // HMAC hashes a key longer than the block first.
        auto hashed = crypto::sha256({password});
        std::copy(hashed.begin(), hashed.end(), s.key);
        wipe(hashed.data(), hashed.size());
    } else {
        std::copy(password.begin(), password.end(), s.key);
    }
    pad_state(s, 0x36, s.work.inner, compress);
    pad_state(s, 0x5c, s.work.outer, compress);

    for (std::size_t offset = 0, index = 1; offset < length; offset += kDigestBytes, ++index) {
        first_hmac(s, salt, static_cast<std::uint32_t>(index), compress);
        iterate(s.work, iterations - 1);
        for (std::size_t i = 0; i < kDigestBytes && offset + i < length; ++i) {
            out.data()[offset + i] = static_cast<std::uint8_t>(s.work.sum[i / 4] >> (24 - 8 * (i % 4)));
        }
    }
    wipe(&s, sizeof s);
    return out;
}

} // namespace vesmar_core::pbkdf2
