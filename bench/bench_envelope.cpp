// Reading, checking and writing an envelope of about 16 MB: the size of a vault near the plaintext limit.
// `data` dominates, so these runs show the cost per byte of the strict reader, the base64 scan and the
// hand-written forms.
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/kdf.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/envelope.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace vesmar_core {
namespace {

// 12,000,000 bytes encode to 16,000,000 characters of `data`.
constexpr std::size_t kDataBytes = 12'000'000;

// The lambda runs once, on the first call, and every benchmark then reads the same envelope. It
// has the form of a sealed vault but no real ciphertext: nothing here decrypts it, only its form
// and size matter.
const Envelope& large_envelope() {
    static const Envelope envelope = [] {
        std::vector<std::uint8_t> bytes(kDataBytes);
        // Random bytes spread `data` over the whole base64 alphabet, where a zeroed buffer would
        // encode to one repeated letter.
        crypto::random_bytes(bytes);
        const auto nonce = crypto::random_nonce();
        Envelope e;
        e.format = std::string(kEnvelopeFormat);
        e.version = 6;
        e.kdf = fresh_kdf();
        e.cipher = {.name = std::string(kCipherName), .iv = encode_base64(nonce)};
        e.data = encode_base64(bytes);
        // A second call, made only for its salt, so that the wrap does not simply copy the one in
        // `e.kdf`.
        const auto wrap_salt = fresh_kdf().salt;
        // Filler of valid base64 letters: 64 characters without padding decode to 48 bytes.
        e.password_wrap = PasswordWrap{.salt = wrap_salt, .iv = e.cipher.iv, .data = std::string(64, 'A')};
        e.recovery = RecoveryWrap{.iv = e.cipher.iv, .data = std::string(64, 'B')};
        return e;
    }();
    return envelope;
}

// Turns the size of one pass into the total from which the library derives bytes per second, so it
// follows the loop.
void set_bytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// The text is made before the loop, so only reading is timed. The rate counts the whole text, not
// `data` alone.
void BM_ReadCompact(benchmark::State& state) {
    const auto text = large_envelope().compact();
    for (auto _ : state) {
        auto envelope = Envelope::from_text(text);
        benchmark::DoNotOptimize(envelope);
    }
    set_bytes(state, text.size());
}

void BM_ReadPretty(benchmark::State& state) {
    const auto text = large_envelope().pretty();
    for (auto _ : state) {
        auto envelope = Envelope::from_text(text);
        benchmark::DoNotOptimize(envelope);
    }
    set_bytes(state, text.size());
}

// Starts from an already parsed value, leaving text parsing out of the time. `value` is const, so
// each pass reads the same input. With no text to measure, the rate counts the characters of
// `data`.
void BM_ReadGenericValue(benchmark::State& state) {
    const auto value = large_envelope().to_value();
    for (auto _ : state) {
        auto envelope = Envelope::from_value(value);
        benchmark::DoNotOptimize(envelope);
    }
    set_bytes(state, large_envelope().data.size());
}

void BM_Validate(benchmark::State& state) {
    const auto& envelope = large_envelope();
    for (auto _ : state) {
        auto status = envelope.validate();
        benchmark::DoNotOptimize(status);
    }
    set_bytes(state, envelope.data.size());
}

// The rate counts `data` only, so the other fields and the punctuation written around it are left
// out.
void BM_WriteCompact(benchmark::State& state) {
    const auto& envelope = large_envelope();
    for (auto _ : state) {
        auto text = envelope.compact();
        benchmark::DoNotOptimize(text);
    }
    set_bytes(state, envelope.data.size());
}

void BM_WritePretty(benchmark::State& state) {
    const auto& envelope = large_envelope();
    for (auto _ : state) {
        auto text = envelope.pretty();
        benchmark::DoNotOptimize(text);
    }
    set_bytes(state, envelope.data.size());
}

// Sets no byte count, so it reports time per call alone, in microseconds where the others use
// milliseconds.
void BM_Aad(benchmark::State& state) {
    const auto& envelope = large_envelope();
    for (auto _ : state) {
        auto aad = envelope.aad();
        benchmark::DoNotOptimize(aad);
    }
}

BENCHMARK(BM_ReadCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGenericValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Aad)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vesmar_core

BENCHMARK_MAIN();
