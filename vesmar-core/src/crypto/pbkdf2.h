#pragma once
// PBKDF2-HMAC-SHA-256 as the vault's key derivation runs it: the HMAC key's inner and outer pad blocks are
// compressed once, and each iteration is then exactly two SHA-256 compressions with no per-call set-up.
// On a processor with the SHA extensions the compressions run on them; elsewhere on OpenSSL's SHA-256
// block function. OpenSSL's own PKCS5_PBKDF2_HMAC (crypto::pbkdf2_sha256) gives the same bytes and is the
// reference the tests and the fuzz target hold both engines to.

#include "vesmar-core/src/crypto/secret.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesmar_core::pbkdf2 {

enum class Engine {
    fastest,    // the SHA extensions when the processor has them, otherwise the library
    intrinsics, // the SHA extensions; only valid when `intrinsics_available()`
    library,    // OpenSSL's SHA-256 block function
};

// Whether this processor (asked at run time) has the SHA extensions and the SSE levels their code uses.
bool intrinsics_available() noexcept;

// `length` bytes of PBKDF2-HMAC-SHA-256 (RFC 8018) with at least one iteration. Every intermediate
// state is wiped before the call returns. Asking for `Engine::intrinsics` on a processor without the SHA
// extensions, or for no iterations, ends the process: both are programming errors that would otherwise
// crash or yield a predictable key.
SecretBytes derive(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                   std::uint32_t iterations, std::size_t length, Engine engine = Engine::fastest);

} // namespace vesmar_core::pbkdf2
