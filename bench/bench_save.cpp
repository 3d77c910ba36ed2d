// One save from the page, as the page makes it: encrypt_entries, read_record, write_record, for a vault
// of 2,000 items and for one of about 16 MB (the plaintext limit), and the page's first read_record at
// start-up. Reports wall time and the process's peak resident memory during a save; results go to
// bench-results/bench_save.json unless --benchmark_out says otherwise.
//
// Each figure comes with a yardstick timed in turn with it in the same run, and their ratio, so that a
// busy machine slows both alike: for a save, a bare AES-256-GCM seal of a plaintext as large as the
// vault's followed by writing the sealed bytes to a file and one fsync; for the start-up read, reading
// vault.json's bytes into memory.
#include "app/src/platform/heap.h"
#include "app/src/record/record.h"
#include "app/src/sessions/vault_commands.h"
#include "bench/peak_memory.h"
#include "bench/results_main.h"
#include "bench/vault.h"
#include "vesmar-core/src/crypto/crypto.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using vesmar_bench::items;
using vesmar_bench::Vault;
using vesmar_core::Json;

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A bare seal of `plaintext` and one fsync of the sealed bytes, in seconds.
double seal_and_fsync(const std::vector<std::uint8_t>& plaintext, const std::filesystem::path& file) {
    const auto start = std::chrono::steady_clock::now();
    const auto key = vesmar_core::crypto::random_secret(vesmar_core::crypto::kKeySize);
    const auto nonce = vesmar_core::crypto::random_nonce();
    const auto sealed = vesmar_core::crypto::aes_gcm_seal(key.span(), nonce, {}, plaintext);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (!sealed || fd < 0 ||
        ::write(fd, sealed->data(), sealed->size()) != static_cast<ssize_t>(sealed->size()) ||
        ::fsync(fd) != 0) {
        std::abort();
    }
    ::close(fd);
    return since(start);
}

void save(benchmark::State& state, const Json& entries, std::string_view name) {
    Vault vault(std::filesystem::temp_directory_path() /
                fmt::format("vesmar-bench-save-{}-{}", name, ::getpid()));
    const std::vector<std::uint8_t> plaintext(vesmar_core::dump_compact(entries)->size(), 'n');
    const auto yardstick_file = vault.folder / "yardstick.bin";
    double save_seconds = 0;
    double yardstick_seconds = 0;
    vesmar_bench::Peak peak;
    std::size_t file_bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto previous = vesmar_app::read_record(vault.app.record_home())->envelope;
        // The page's `expectedData`, which the command has already read from its arguments: made here,
        // so that the timed save does not include a copy of megabytes that the program never makes.
        const std::optional<std::string> expected_data = previous->data;
        peak.start();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();

        auto sealed =
            vesmar_app::encrypt_entries(vault.app.sessions, vault.key, previous->kdf, entries, previous);
        auto record = vesmar_app::read_record(vault.app.record_home());
        if (!sealed || !record) {
            state.SkipWithError((sealed ? record.error() : sealed.error()).c_str());
            break;
        }
        // Emplaced, not assigned: a moved-to string hands its old buffer to the one it came from, and
        // `sealed` would then hold the record's old `data` through the write, a buffer that the separate
        // commands of the program never keep.
        record->envelope.emplace(std::move(*sealed));
        if (!vesmar_app::write_record(vault.app.record_home(), vault.app.sessions, *record, expected_data)) {
            state.SkipWithError("write failed");
            break;
        }

        save_seconds += since(start);

        state.PauseTiming();
        peak.stop();
        file_bytes = std::filesystem::file_size(vault.folder / "vault.json");
        yardstick_seconds += seal_and_fsync(plaintext, yardstick_file);
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["save_ms"] = save_seconds / n * 1e3;
    state.counters["yardstick_ms"] = yardstick_seconds / n * 1e3;
    state.counters["ratio"] = save_seconds / yardstick_seconds;
    state.counters["vault_json_MB"] = static_cast<double>(file_bytes) / 1e6;
    // The goal for memory: what a save adds stays under three times the vault's size.
    peak.report(state, static_cast<double>(file_bytes));
}

void BM_Save(benchmark::State& state) {
    const auto notes_length = static_cast<std::size_t>(state.range(0));
    save(state, items(2000, notes_length), std::to_string(notes_length));
}

// The page's read_record when it starts, of a vault near the plaintext limit.
void BM_ReadRecordAtStartUp(benchmark::State& state) {
    Vault vault(std::filesystem::temp_directory_path() / fmt::format("vesmar-bench-read-{}", ::getpid()));
    {
        auto previous = vesmar_app::read_record(vault.app.record_home())->envelope;
        auto sealed = vesmar_app::encrypt_entries(vault.app.sessions, vault.key, previous->kdf,
                                                  items(2000, 7700), previous);
        vesmar_app::Record record;
        record.envelope = std::move(*sealed);
        if (!vesmar_app::write_record(vault.app.record_home(), vault.app.sessions, record, previous->data)) {
            std::abort();
        }
    }
    const auto file = vault.folder / "vault.json";
    double read_seconds = 0;
    double yardstick_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto record = vesmar_app::read_record(vault.app.record_home());
        const double read = since(start);
        if (!record) {
            state.SkipWithError(record.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(record);
        start = std::chrono::steady_clock::now();
        std::ifstream in(file, std::ios::binary);
        std::string bytes(std::filesystem::file_size(file), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
        yardstick_seconds += since(start);
        read_seconds += read;
        state.SetIterationTime(read);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["read_ms"] = read_seconds / n * 1e3;
    state.counters["yardstick_ms"] = yardstick_seconds / n * 1e3;
    state.counters["ratio"] = read_seconds / yardstick_seconds;
    state.counters["vault_json_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}

// About 100 bytes of notes per item, and about 7,700 (the whole list then comes near 16,000,000 bytes).
// The small save takes milliseconds, so it is averaged over more saves, the first one among them.
BENCHMARK(BM_Save)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(BM_Save)->Arg(7700)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ReadRecordAtStartUp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    // As the program runs: its heap keeps the same slack.
    vesmar_app::platform::keep_heap_slack();
    // The vault of a real-window benchmark, saved as the page saves it.
    static const std::optional<Json> from_file = vesmar_bench::items_from_file();
    if (from_file) {
        benchmark::RegisterBenchmark("BM_Save/items_file",
                                     [](benchmark::State& state) { save(state, *from_file, "file"); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(10);
    }
    return vesmar_bench::run_keeping_results(argc, argv, "bench_save");
}
