// One save from the page, as the page makes it: encrypt_entries, read_record, write_record, for a vault
// of 2,000 items and for one of about 16 MB (the plaintext limit). Reports wall time and the process's
// peak resident memory during a save; results go to bench-results/bench_save.json unless
// --benchmark_out says otherwise.
#include "app/src/app.h"
#include "app/src/platform/data_folder.h"
#include "app/src/platform/fakes.h"
#include "app/src/record.h"
#include "app/src/sessions.h"
#include "app/src/shell/compiled_inputs.h"
#include "app/src/vault_commands.h"
#include "bench/peak_memory.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

using vesmar_core::Json;

class NoMainThread final : public vesmar_app::platform::MainThread {
public:
    bool post(std::move_only_function<void()>) override { return false; }
};

class NoEvents final : public vesmar_app::platform::Events {
public:
    void emit(std::string_view) override {}
};

using vesmar_bench::reset_peak;
using vesmar_bench::status_kb;

Json items(std::size_t notes_length) {
    Json list = Json::array();
    for (std::size_t i = 0; i < 2000; ++i) {
        Json entry = Json::object();
        entry["id"] = fmt::format("00000000-0000-4000-8000-{:012}", i);
        entry["title"] = fmt::format("Item {}", i);
        entry["username"] = "anna@example.org";
        entry["password"] = fmt::format("correct-horse-{}", i);
        entry["url"] = "https://example.org/login";
        entry["notes"] = std::string(notes_length, 'n');
        entry["createdAt"] = "2026-12-05T09:04:07Z";
        entry["updatedAt"] = "2026-12-05T09:04:07.007Z";
        entry["favorite"] = i % 3 == 0;
        list.push_back(std::move(entry));
    }
    return list;
}

struct Vault : vesmar_app::platform::Fakes {
    std::filesystem::path folder;
    vesmar_app::platform::FixedDataFolder data_folder{folder};
    NoMainThread main_thread;
    NoEvents events;
    vesmar_app::App app{vesmar_app::shell::compiled_inputs(), platform(data_folder, main_thread, events)};
    std::string key;

    explicit Vault(std::filesystem::path where) : folder(std::move(where)) {
        std::filesystem::create_directories(folder);
        auto created = vesmar_app::create_vault(app, vesmar_core::SecretText("correct horse battery staple"));
        if (!created) {
            std::abort();
        }
        key = std::string(created->at("key").get_ref<const Json::string_t&>());
        vesmar_app::Record record;
        record.envelope = *vesmar_core::Envelope::from_value(created->at("envelope"));
        if (!vesmar_app::write_record(app, record, std::nullopt)) {
            std::abort();
        }
    }
    ~Vault() { std::filesystem::remove_all(folder); }
};

void BM_Save(benchmark::State& state) {
    const auto notes_length = static_cast<std::size_t>(state.range(0));
    Vault vault(std::filesystem::temp_directory_path() / fmt::format("vesmar-bench-save-{}", notes_length));
    const Json entries = items(notes_length);
    long peak_kb = 0;
    long before_kb = 0;
    std::size_t file_bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto previous = vesmar_app::read_record(vault.app)->envelope;
        before_kb = status_kb("VmRSS");
        reset_peak();
        state.ResumeTiming();

        auto sealed = vesmar_app::encrypt_entries(vault.app, vault.key, previous->kdf, entries, previous);
        auto record = vesmar_app::read_record(vault.app);
        if (!sealed || !record) {
            state.SkipWithError((sealed ? record.error() : sealed.error()).c_str());
            break;
        }
        record->envelope = std::move(*sealed);
        if (!vesmar_app::write_record(vault.app, *record, previous->data)) {
            state.SkipWithError("write failed");
            break;
        }

        state.PauseTiming();
        peak_kb = std::max(peak_kb, status_kb("VmHWM"));
        file_bytes = std::filesystem::file_size(vault.folder / "vault.json");
        state.ResumeTiming();
    }
    state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024.0;
    state.counters["rss_before_MB"] = static_cast<double>(before_kb) / 1024.0;
    state.counters["vault_json_MB"] = static_cast<double>(file_bytes) / 1e6;
}

// About 100 bytes of notes per item, and about 7,700 (the whole list then comes near 16,000,000 bytes).
BENCHMARK(BM_Save)->Arg(100)->Arg(7700)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    bool has_out = false;
    for (int i = 1; i < argc; ++i) {
        has_out = has_out || std::string_view(argv[i]).starts_with("--benchmark_out=");
    }
    std::string out = "--benchmark_out=bench-results/bench_save.json";
    if (!has_out) {
        std::filesystem::create_directories("bench-results");
        args.push_back(out.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
