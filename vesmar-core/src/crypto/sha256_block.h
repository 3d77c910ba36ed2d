#pragma once
// The SHA-256 compression as the PBKDF2 engines share it. The file with the SHA-extension code is built
// with extra instruction-set flags, so everything it shares with the rest of the build is plain data and
// plain functions declared here: no inline or template code of another header may be compiled there, or
// the linker could pick that copy for callers on processors without those instructions.

#include <cstdint>

namespace vesmar_core::pbkdf2 {

// One compression: `state` (a..h) absorbs the 64-byte block given as sixteen big-endian words, already
// converted to integers.
using Compress = void (*)(std::uint32_t state[8], const std::uint32_t block[16]);

// Everything an iteration loop touches, in one place so that the caller can wipe it whole.
struct Iteration {
    std::uint32_t inner[8];  // state after the key's inner pad block
    std::uint32_t outer[8];  // state after the key's outer pad block
    std::uint32_t block[16]; // U (eight words) followed by the fixed padding of a 96-byte message
    std::uint32_t state[8];  // working state
    std::uint32_t sum[8];    // exclusive-or of every U so far
};

// Runs `count` further iterations: block[0..8) holds U(n) on entry and U(n + count) on return, and each
// new U is folded into `sum`.
using Iterate = void (*)(Iteration& work, std::uint32_t count);

void compress_intrinsics(std::uint32_t state[8], const std::uint32_t block[16]);
void iterate_intrinsics(Iteration& work, std::uint32_t count);

} // namespace vesmar_core::pbkdf2
