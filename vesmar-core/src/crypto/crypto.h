#pragma once
// Thin, checked wrappers over OpenSSL for the few primitives the system uses. Key schedules live in
// OpenSSL contexts that are cleansed when freed; every key and plaintext that passes through here is held
// in a self-wiping buffer.

#include "vesmar-core/src/crypto/secret.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

struct evp_cipher_ctx_st;
struct evp_md_ctx_st;

namespace vesmar_core::crypto {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

using Bytes = std::span<const std::uint8_t>;

inline Bytes as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Fills `out` from the operating system's secure random source. When that source fails the process is
// ended: no caller may go on with fewer or predictable bytes.
void random_bytes(std::span<std::uint8_t> out);
SecretBytes random_secret(std::size_t size);
std::array<std::uint8_t, kNonceSize> random_nonce();

// AES-256-GCM. `seal` answers the ciphertext followed by the 16-byte tag, or nothing when the cipher
// refuses its input. `open_in_place` authenticates and decrypts `data` (ciphertext and tag) in place;
// on success the plaintext is the first `data.size() - 16` bytes, on failure nothing readable is left.
std::optional<std::vector<std::uint8_t>> aes_gcm_seal(Bytes key, Bytes nonce, Bytes aad, Bytes plaintext);
// `data` is the plaintext followed by kTagSize bytes of room: the plaintext is encrypted where it
// stands and the tag written into the room, so that a large item list needs no second buffer.
bool aes_gcm_seal_in_place(Bytes key, Bytes nonce, Bytes aad, std::span<std::uint8_t> data);
bool aes_gcm_open_in_place(Bytes key, Bytes nonce, Bytes aad, std::span<std::uint8_t> data);

// An AES-256-GCM decryption fed a piece at a time, for a caller that needs only what the plaintext
// amounts to (its digest) and the tag's verdict: a large item list is then never held whole. A piece is
// decrypted where it stands and is not authenticated until `finish` says so.
class GcmOpening {
public:
    GcmOpening(Bytes key, Bytes nonce, Bytes aad);
    ~GcmOpening();
    GcmOpening(const GcmOpening&) = delete;
    GcmOpening& operator=(const GcmOpening&) = delete;

    bool update(std::span<std::uint8_t> piece);
    // Whether `tag` authenticates every piece; false as well after any earlier failure.
    bool finish(Bytes tag);

private:
    evp_cipher_ctx_st* ctx_;
    bool ok_;
};

// SHA-256 of bytes handed over a piece at a time; the state is cleansed when freed.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(Bytes piece);
    std::array<std::uint8_t, 32> finish();

private:
    evp_md_ctx_st* ctx_;
};

// HMAC-SHA-256 over the concatenation of `parts`.
SecretBytes hmac_sha256(Bytes key, std::initializer_list<Bytes> parts);
std::array<std::uint8_t, 32> sha256(std::initializer_list<Bytes> parts);

// OpenSSL's PKCS5_PBKDF2_HMAC with SHA-256, yielding `length` bytes. The vault's derivation runs on the
// faster loop of pbkdf2.h; this one is the reference that loop is checked against.
SecretBytes pbkdf2_sha256(Bytes password, Bytes salt, std::uint32_t iterations,
                          std::size_t length = kKeySize);

// Constant-time equality of two byte strings of the same length.
bool equal_constant_time(Bytes a, Bytes b);

} // namespace vesmar_core::crypto
