// Reading, validating and writing a full item list (2,000 items) as unlocking and saving a vault do, on
// the list of a well-used vault (bench/varied_items.h).
#include "bench/varied_items.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/items/entries.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

using vesmar_core::Json;

// Built on the first call and kept until the process ends, so the benchmarks share one list. Each
// calls this, directly or through entries_text, before its loop, which keeps the building out of
// the timing.
const Json& entries() {
    static const Json list = vesmar_bench::varied::items();
    return list;
}

const vesmar_core::SecureString& entries_text() {
    static const vesmar_core::SecureString text = *vesmar_core::dump_compact(entries());
    return text;
}

// Call it after the loop, when the iteration count is final: 50 passes over 1,000,000 bytes count
// as 50,000,000.
void count_bytes(benchmark::State& state, std::size_t per_iteration) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(per_iteration));
}

void BM_ReadEntries(benchmark::State& state) {
    const auto& text = entries_text();
    for (auto _ : state) {
        auto parsed = vesmar_core::parse_json(text, vesmar_core::DuplicateKeys::KeepLast);
        // Keeps the compiler from dropping an unused result. The parsed value is destroyed inside
        // the loop, so freeing it is timed too.
        benchmark::DoNotOptimize(parsed);
    }
    count_bytes(state, text.size());
}
BENCHMARK(BM_ReadEntries)->Unit(benchmark::kMillisecond);

void BM_ValidateEntries(benchmark::State& state) {
    const auto& list = entries();
    // A refused list could end validation early and give a flattering time, so it is ruled out
    // before timing.
    if (!vesmar_core::validate_entries(list)) {
        state.SkipWithError("the benchmark list is not valid");
        return;
    }
    for (auto _ : state) {
        auto normalised = vesmar_core::validate_entries(list);
        benchmark::DoNotOptimize(normalised);
    }
    count_bytes(state, entries_text().size());
}
BENCHMARK(BM_ValidateEntries)->Unit(benchmark::kMillisecond);

void BM_WriteEntries(benchmark::State& state) {
    const auto& list = entries();
    for (auto _ : state) {
        auto text = vesmar_core::dump_compact(list);
        benchmark::DoNotOptimize(text);
    }
    count_bytes(state, entries_text().size());
}
BENCHMARK(BM_WriteEntries)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
