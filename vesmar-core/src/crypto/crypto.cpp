/*
 * Wraps OpenSSL's random source, AES-256-GCM, SHA-256, HMAC and PBKDF2 for the rest of the core.
 * Sealing and opening work on one buffer that holds the body followed by the tag, so the copying
 * seal and the whole-buffer open are thin layers over the in-place seal and the piecewise
 * GcmOpening. Encryption and decryption report failure through their result, because bad input or
 * a wrong key can cause it. The random source, digests and key derivation abort the process
 * instead, as their return types have no way to say that the bytes are unusable.
 */
#include "vesmar-core/src/crypto/crypto.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace vesmar_core::crypto {
namespace {

// Lets the early returns while sealing release the context, which also clears the key schedule
// OpenSSL keeps in it.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;


// The OpenSSL calls used here take lengths as int, so a size has to pass this test before it is
// cast; a larger one could turn negative or be cut short.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

} // namespace

void random_bytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // Pieces of at most 1 MiB keep the cast to int in range whatever the size: a request of
        // 2.5 MiB is filled in three calls, and an empty span makes none.
        const std::size_t chunk = std::min<std::size_t>(out.size() - done, 1u << 20);
        if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
            std::fputs("secure random source failed\n", stderr);
            std::abort();
        }
        done += chunk;
    }
}

SecretBytes random_secret(std::size_t size) {
    SecretBytes out(size);
    random_bytes(out.span());
    return out;
}

// GCM breaks down when a nonce repeats under the same key, so Session::seal draws a fresh one for
// each envelope.
std::array<std::uint8_t, kNonceSize> random_nonce() {
    std::array<std::uint8_t, kNonceSize> nonce{};
    random_bytes(nonce);
    return nonce;
}

std::optional<std::vector<std::uint8_t>> aes_gcm_seal(Bytes key, Bytes nonce, Bytes aad, Bytes plaintext) {
    std::vector<std::uint8_t> out(plaintext.size() + kTagSize);
    std::copy(plaintext.begin(), plaintext.end(), out.begin());
    if (!aes_gcm_seal_in_place(key, nonce, aad, out)) {
        // What was copied in may be a key.
        wipe(out.data(), out.size());
        return std::nullopt;
    }
    return out;
}

// The last kTagSize bytes of the buffer are room for the tag; what they held is overwritten, not
// encrypted. After a false result the buffer may still hold plaintext, so wiping it is left to its
// owner, as aes_gcm_seal does.
bool aes_gcm_seal_in_place(Bytes key, Bytes nonce, Bytes aad, std::span<std::uint8_t> data) {
    if (key.size() != kKeySize || nonce.size() != kNonceSize || data.size() < kTagSize || !fits_int(aad.size()) ||
        !fits_int(data.size())) {
        return false;
    }
    const std::size_t body = data.size() - kTagSize;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // The cipher is chosen first without key or nonce, because the nonce length must be set before
    // the nonce itself is handed over.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
        return false;
    }
    int len = 0;
    // A null output pointer marks these bytes as associated data: authenticated but not encrypted.
    // They have to go in before the body.
    if (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
        return false;
    }
    int written = 0;
    if (body != 0) {
        if (EVP_EncryptUpdate(ctx.get(), data.data(), &len, data.data(), static_cast<int>(body)) != 1) {
            return false;
        }
        written = len;
    }
    // GCM adds no padding, so this writes no further bytes, but it completes the tag and must come
    // before the tag is fetched.
    if (EVP_EncryptFinal_ex(ctx.get(), data.data() + written, &len) != 1) {
        return false;
    }
    written += len;
    return static_cast<std::size_t>(written) == body &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), data.data() + body) ==
               1;
}

// Key, nonce and associated data sizes are checked by GcmOpening. On success the tag still stands
// at the end of the buffer, and the caller cuts it off, as Session::authenticated_bytes does.
bool aes_gcm_open_in_place(Bytes key, Bytes nonce, Bytes aad, std::span<std::uint8_t> data) {
    if (data.size() < kTagSize || !fits_int(data.size())) {
        return false;
    }
    const std::size_t body = data.size() - kTagSize;
    GcmOpening opening(key, nonce, aad);
    const bool ok = opening.update(data.first(body)) && opening.finish(data.subspan(body));
    if (!ok) {
        // Unauthenticated plaintext must never be readable, not even by a caller that ignores the result.
        wipe(data.data(), data.size());
    }
    return ok;
}

// A failure here is kept in ok_, which makes the later update and finish calls answer false
// without touching the cipher.
GcmOpening::GcmOpening(Bytes key, Bytes nonce, Bytes aad) : ctx_(EVP_CIPHER_CTX_new()), ok_(false) {
    int len = 0;
    ok_ = ctx_ != nullptr && key.size() == kKeySize && nonce.size() == kNonceSize && fits_int(aad.size()) &&
          EVP_DecryptInit_ex(ctx_, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
          EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
          EVP_DecryptInit_ex(ctx_, nullptr, nullptr, key.data(), nonce.data()) == 1 &&
          (aad.empty() || EVP_DecryptUpdate(ctx_, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1);
}

GcmOpening::~GcmOpening() {
    EVP_CIPHER_CTX_free(ctx_);
}

// Decrypts the piece where it stands. True does not yet mean authentic: nothing derived from the
// plaintext may be relied on until finish has accepted the tag, which is why Session::decrypts_to
// compares its digest after that.
bool GcmOpening::update(std::span<std::uint8_t> piece) {
    int len = 0;
    ok_ = ok_ && fits_int(piece.size()) &&
          (piece.empty() ||
           EVP_DecryptUpdate(ctx_, piece.data(), &len, piece.data(), static_cast<int>(piece.size())) == 1);
    return ok_;
}

bool GcmOpening::finish(Bytes tag) {
    // OpenSSL takes the tag through a non-const pointer.
    std::array<std::uint8_t, kTagSize> expected{};
    std::uint8_t none[1];
    int len = 0;
    ok_ = ok_ && tag.size() == kTagSize;
    if (ok_) {
        std::copy(tag.begin(), tag.end(), expected.begin());
    }
    // The expected tag must be set before the final call, which compares it with the computed one.
    // That call needs an output pointer but writes nothing for GCM, hence the one-byte buffer.
    ok_ = ok_ &&
          EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), expected.data()) == 1 &&
          EVP_DecryptFinal_ex(ctx_, none, &len) == 1;
    return ok_;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
        // A digest that silently covers nothing would let two different lists compare equal.
        std::fputs("SHA-256 failed\n", stderr);
        std::abort();
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(ctx_);
}

void Sha256::update(Bytes piece) {
    if (EVP_DigestUpdate(ctx_, piece.data(), piece.size()) != 1) {
        std::fputs("SHA-256 failed\n", stderr);
        std::abort();
    }
}

// Closes the digest; the context takes no further update afterwards.
std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> out{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_, out.data(), &len) != 1 || len != out.size()) {
        std::fputs("SHA-256 failed\n", stderr);
        std::abort();
    }
    return out;
}

// The parts are hashed as one run of bytes with no boundary between them, so "ab" and "c" give the
// same result as "abc". A caller that needs them kept apart must put a separator in.
SecretBytes hmac_sha256(Bytes key, std::initializer_list<Bytes> parts) {
    SecretBytes out(32);
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free);
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr,
                                                                  &EVP_MAC_CTX_free);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    std::size_t out_len = 0;
    bool ok = ctx && EVP_MAC_init(ctx.get(), key.data(), key.size(), params) == 1;
    for (const auto& part : parts) {
        ok = ok && EVP_MAC_update(ctx.get(), part.data(), part.size()) == 1;
    }
    ok = ok && EVP_MAC_final(ctx.get(), out.data(), &out_len, out.size()) == 1 && out_len == 32;
    if (!ok) {
        // HMAC over in-memory bytes cannot fail short of a broken library; going on would yield a
        // predictable key.
        std::fputs("HMAC-SHA-256 failed\n", stderr);
        std::abort();
    }
    return out;
}

std::array<std::uint8_t, 32> sha256(std::initializer_list<Bytes> parts) {
    Sha256 digest;
    for (const auto& part : parts) {
        digest.update(part);
    }
    return digest.finish();
}

SecretBytes pbkdf2_sha256(Bytes password, Bytes salt, std::uint32_t iterations, std::size_t length) {
    SecretBytes out(length);
    // An empty password is passed as a one-byte buffer with length 0, since OpenSSL may read the pointer.
    static const std::uint8_t kEmpty = 0;
    const auto* pass = password.empty() ? &kEmpty : password.data();
    // The range checks stand before the derivation in the same condition, so none of the casts is
    // reached with a value that does not fit.
    if (!fits_int(password.size()) || !fits_int(salt.size()) || !fits_int(length) ||
        iterations > static_cast<std::uint32_t>(INT_MAX) ||
        PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(pass), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(length), out.data()) != 1) {
        std::fputs("PBKDF2-HMAC-SHA-256 failed\n", stderr);
        std::abort();
    }
    return out;
}

// Different lengths answer at once, so the length is not hidden; for equal lengths the time does
// not depend on where the bytes differ. Two empty spans are equal.
bool equal_constant_time(Bytes a, Bytes b) {
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

} // namespace vesmar_core::crypto
