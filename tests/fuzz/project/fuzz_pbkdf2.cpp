// The derivation's engines must give OpenSSL's PKCS5_PBKDF2_HMAC bytes for every password, salt,
// iteration count and length. The input's first two bytes choose the count (1 to 64) and the length
// (1 to 128); of the rest, a third byte splits password from salt.
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/pbkdf2.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::uint32_t iterations = 1u + (data[0] & 63u);
    const std::size_t length = 1u + (data[1] & 127u);
    const std::span<const std::uint8_t> rest(data + 3, size - 3);
    const std::size_t split = std::min<std::size_t>(rest.size(), std::size_t{data[2]} * 2);
    const auto password = rest.first(split);
    const auto salt = rest.subspan(split);

    const auto expected = vesmar_core::crypto::pbkdf2_sha256(password, salt, iterations, length);
    const auto check = [&](vesmar_core::pbkdf2::Engine engine) {
        const auto key = vesmar_core::pbkdf2::derive(password, salt, iterations, length, engine);
        if (key.size() != expected.size() || std::memcmp(key.data(), expected.data(), key.size()) != 0) {
            __builtin_trap();
        }
    };
    check(vesmar_core::pbkdf2::Engine::library);
    if (vesmar_core::pbkdf2::intrinsics_available()) {
        check(vesmar_core::pbkdf2::Engine::intrinsics);
    }
    return 0;
}
