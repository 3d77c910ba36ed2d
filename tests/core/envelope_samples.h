#pragma once
// A structurally valid envelope with recognisable base64 texts, for the format tests. Each text is
// canonical base64 of the right length; the letters show in a failure which member went where.

#include "vesmar-core/src/formats/envelope.h"

#include <string>

namespace vesmar_core::samples {

inline const std::string kKdfSalt = std::string(42, 'k') + "A=";  // 32 bytes
inline const std::string kCipherIv = std::string(16, 'i');        // 12 bytes
inline const std::string kData = std::string(21, 'D') + "A==";    // 16 bytes
inline const std::string kWrapSalt = std::string(42, 'w') + "A="; // 32 bytes
inline const std::string kWrapIv = std::string(16, 'j');          // 12 bytes
inline const std::string kWrapData = std::string(64, 'd');        // 48 bytes
inline const std::string kRecoveryIv = std::string(16, 'r');      // 12 bytes
inline const std::string kRecoveryData = std::string(64, 'e');    // 48 bytes

inline Kdf kdf() {
    return {.name = "PBKDF2", .hash = "SHA-256", .iterations = 600000, .salt = kKdfSalt};
}
inline PasswordWrap password_wrap() {
    return {.salt = kWrapSalt, .iv = kWrapIv, .data = kWrapData};
}
inline RecoveryWrap recovery_wrap() {
    return {.iv = kRecoveryIv, .data = kRecoveryData};
}

inline Envelope envelope(std::uint8_t version, bool with_recovery, bool with_password_wrap) {
    Envelope e;
    e.format = "orvel-vault";
    e.version = version;
    e.kdf = kdf();
    e.cipher = {.name = "AES-GCM", .iv = kCipherIv};
    e.data = kData;
    if (with_recovery) {
        e.recovery = recovery_wrap();
    }
    if (with_password_wrap) {
        e.password_wrap = password_wrap();
    }
    return e;
}

} // namespace vesmar_core::samples
