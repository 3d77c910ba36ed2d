// What the host itself spends on the vault commands of a save and of an unlock, as the window's bridge
// meets them: the request's text in, read by the bridge's own reader, through the permission list and
// the dispatcher, and the reply's text out, for a vault of 2,000 items (bench/vault.h's, about 100 bytes
// of notes each) and for the varied list with pictures (bench/varied_items.h).
//
// Beside each figure, timed in turn with it in the same run, the same step called directly on the core
// and the record, so that a busy machine slows both alike: for a save, bench_save's save (encrypt
// the list, read the record, write it) against the host's encrypt_entries, write_record and read_record;
// for an unlock, the core's unlock against unlock_vault. What the ratio has over 1 is the host's own
// work: reading the arguments, copying them, writing the reply.
//
// Run on its own, from a release build:
//   build/release/bench/bench_vault_commands
// VESMAR_BENCH_ITEMS names an item list to save as well (see bench/vault.h).
#include "app/src/dispatcher/bridge.h"
#include "app/src/platform/heap.h"
#include "app/src/record/record.h"
#include "app/src/sessions/vault_commands.h"
#include "app/src/shell/bridge_protocol.h"
#include "bench/results_main.h"
#include "bench/varied_items.h"
#include "bench/vault.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/formats/records.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <future>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

using vesmar_bench::Vault;
using vesmar_core::Json;
using vesmar_core::SecureString;

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void fail(std::string_view what) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
    std::exit(1);
}

SecureString json_string(std::string_view text) {
    SecureString out;
    vesmar_core::append_json_string(out, text);
    return out;
}

// An object of members whose values are JSON texts already, in the given order.
SecureString object(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    SecureString out = "{";
    for (const auto& [key, value] : members) {
        if (out.size() > 1) {
            out += ',';
        }
        vesmar_core::append_json_string(out, key);
        out += ':';
        out.append(value.data(), value.size());
    }
    out += '}';
    return out;
}

// The bridge script's request for `command`.
SecureString request(std::string_view command, std::string_view args) {
    return object({{"kind", "\"invoke\""}, {"command", json_string(command)}, {"args", args}});
}

// The value of an {"ok":...} reply; any other reply ends the run.
std::string_view ok_value(const SecureString& reply) {
    constexpr std::string_view kOk = "{\"ok\":";
    const std::string_view text(reply.data(), reply.size());
    if (!text.starts_with(kOk) || !text.ends_with('}')) {
        fail(text.substr(0, 300));
    }
    return text.substr(kOk.size(), text.size() - kOk.size() - 1);
}

// One call as the window's bridge handles it: the request text read, the command run through the
// host's bridge, the reply text made. An asynchronous command is waited for.
SecureString call(vesmar_app::App& app, std::string_view text) {
    auto parsed = vesmar_app::shell::parse_bridge_request(text);
    if (!parsed) {
        fail(parsed.error());
    }
    std::promise<SecureString> replied;
    auto reply = replied.get_future();
    vesmar_app::bridge::invoke(
        app, parsed->command, std::move(parsed->args),
        [&replied](vesmar_app::Reply r) { replied.set_value(vesmar_app::shell::bridge_reply(r)); });
    return reply.get();
}

vesmar_core::Envelope stored_envelope(Vault& vault) {
    auto record = vesmar_app::read_record(vault.app.record_home());
    if (!record || !record->envelope) {
        fail("the vault has no stored envelope");
    }
    return std::move(*record->envelope);
}

std::string kdf_text(const vesmar_core::Kdf& kdf) {
    const auto text = vesmar_core::dump_compact(vesmar_core::to_value(kdf));
    return std::string(text->data(), text->size());
}

// The core's part of a save, as bench_save times it.
double core_save(Vault& vault, const Json& entries) {
    auto previous = stored_envelope(vault);
    const std::optional<std::string> expected_data = previous.data;
    const auto start = std::chrono::steady_clock::now();
    auto sealed = vesmar_app::encrypt_entries(vault.app.sessions, vault.key, previous.kdf, entries, previous);
    auto record = vesmar_app::read_record(vault.app.record_home());
    if (!sealed || !record) {
        fail(sealed ? record.error() : sealed.error());
    }
    record->envelope.emplace(std::move(*sealed));
    if (auto written = vesmar_app::write_record(vault.app.record_home(), vault.app.sessions,
                                                std::move(*record), expected_data);
        !written) {
        fail(written.error());
    }
    return since(start);
}

void save(benchmark::State& state, const Json& entries, std::string_view name) {
    Vault vault(std::filesystem::temp_directory_path() /
                fmt::format("vesmar-bench-commands-save-{}-{}", name, ::getpid()));
    const auto entries_text = vesmar_core::dump_compact(entries);
    const SecureString session_id = json_string(vault.key);
    double encrypt_seconds = 0;
    double write_seconds = 0;
    double read_seconds = 0;
    double core_seconds = 0;
    std::size_t request_bytes = 0;
    for (auto _ : state) {
        // The page's save: its list sealed on the last envelope it read, then written over that one.
        const auto previous = stored_envelope(vault);
        const std::string base = previous.compact();
        const SecureString encrypt = request("encrypt_entries", object({{"sessionId", session_id},
                                                                        {"kdf", kdf_text(previous.kdf)},
                                                                        {"entries", *entries_text},
                                                                        {"base", base}}));
        auto start = std::chrono::steady_clock::now();
        const SecureString sealed = call(vault.app, encrypt);
        const double encrypt_time = since(start);

        const SecureString write = request(
            "write_record",
            object({{"record", object({{"envelope", ok_value(sealed)}, {"meta", "{}"}, {"archives", "[]"}})},
                    {"expectedData", json_string(previous.data)}}));
        start = std::chrono::steady_clock::now();
        const SecureString written = call(vault.app, write);
        const double write_time = since(start);
        if (ok_value(written) != "null") {
            fail(std::string_view(written.data(), written.size()));
        }

        const SecureString read = request("read_record", "{}");
        start = std::chrono::steady_clock::now();
        const SecureString record = call(vault.app, read);
        const double read_time = since(start);
        benchmark::DoNotOptimize(ok_value(record).data());

        encrypt_seconds += encrypt_time;
        write_seconds += write_time;
        read_seconds += read_time;
        state.SetIterationTime(encrypt_time + write_time + read_time);
        core_seconds += core_save(vault, entries);
        request_bytes = encrypt.size() + write.size();
    }
    const auto n = static_cast<double>(state.iterations());
    const double host_seconds = encrypt_seconds + write_seconds + read_seconds;
    state.counters["encrypt_ms"] = encrypt_seconds / n * 1e3;
    state.counters["write_ms"] = write_seconds / n * 1e3;
    state.counters["read_ms"] = read_seconds / n * 1e3;
    state.counters["host_save_ms"] = host_seconds / n * 1e3;
    state.counters["core_save_ms"] = core_seconds / n * 1e3;
    state.counters["ratio"] = host_seconds / core_seconds;
    state.counters["requests_MB"] = static_cast<double>(request_bytes) / 1e6;
}

void unlock(benchmark::State& state, const Json& entries, std::string_view name) {
    Vault vault(std::filesystem::temp_directory_path() /
                fmt::format("vesmar-bench-commands-unlock-{}-{}", name, ::getpid()));
    vault.save(entries);
    const auto envelope = stored_envelope(vault);
    const std::string raw = envelope.compact();
    const SecureString text = request(
        "unlock_vault", object({{"raw", raw}, {"passphrase", json_string(vesmar_bench::kVaultPassword)}}));
    double host_seconds = 0;
    double core_seconds = 0;
    std::size_t reply_bytes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const SecureString reply = call(vault.app, text);
        const double host_time = since(start);
        benchmark::DoNotOptimize(ok_value(reply).data());
        reply_bytes = reply.size();

        start = std::chrono::steady_clock::now();
        auto opened =
            vesmar_core::Session::unlock(envelope, vesmar_core::SecretText(vesmar_bench::kVaultPassword));
        core_seconds += since(start);
        if (!opened) {
            fail(opened.error());
        }
        host_seconds += host_time;
        state.SetIterationTime(host_time);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["unlock_ms"] = host_seconds / n * 1e3;
    state.counters["core_unlock_ms"] = core_seconds / n * 1e3;
    state.counters["host_extra_ms"] = (host_seconds - core_seconds) / n * 1e3;
    state.counters["ratio"] = host_seconds / core_seconds;
    state.counters["reply_MB"] = static_cast<double>(reply_bytes) / 1e6;
}

const Json& plain_items() {
    static const Json list = vesmar_bench::items(2000, 100);
    return list;
}

const Json& pictures_items() {
    static const Json list = vesmar_bench::varied::items();
    return list;
}

void BM_HostSave(benchmark::State& state) {
    save(state, plain_items(), "plain");
}

void BM_HostSavePictures(benchmark::State& state) {
    save(state, pictures_items(), "pictures");
}

void BM_HostUnlock(benchmark::State& state) {
    unlock(state, plain_items(), "plain");
}

void BM_HostUnlockPictures(benchmark::State& state) {
    unlock(state, pictures_items(), "pictures");
}

// A save takes milliseconds and is averaged over many; an unlock is mostly its key derivation.
BENCHMARK(BM_HostSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_HostSavePictures)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_HostUnlock)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
BENCHMARK(BM_HostUnlockPictures)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

} // namespace

int main(int argc, char** argv) {
    // As the program runs: its heap keeps the same slack.
    vesmar_app::platform::keep_heap_slack();
    static const std::optional<Json> from_file = vesmar_bench::items_from_file();
    if (from_file) {
        benchmark::RegisterBenchmark("BM_HostSave/items_file",
                                     [](benchmark::State& state) { save(state, *from_file, "file"); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
    }
    return vesmar_bench::run_keeping_results(argc, argv, "bench_vault_commands");
}
