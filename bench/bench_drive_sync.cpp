// A folder sync with nothing new, as the page runs it every five seconds while the window is open: over
// a folder of 2,000 small nodes, and over 11 nodes near the largest a vault makes (its 16,000,000-byte
// plaintext limit). Reports wall time per sync and the peak memory a sync adds, as a ratio to the
// folder's bytes (goals: under 50 ms at 2,000 small nodes, under 1.5 times the folder at 11 large ones).
// The page's polls after the first find nothing changed since a run that found nothing new, and answer
// as it did; BM_FirstSyncSmallNodes shows a sync that reads every file, as the first after start-up does.
// BM_Settlement times the user's choice in a conflict between a local change and another device's
// version: the reserve copy kept, the node joining both and the record, and the compaction after it.
// Results go to bench-results/bench_drive_sync.json unless --benchmark_out says otherwise; run one
// benchmark at a time (--benchmark_filter) for peaks that belong to it alone.
//
// Each folder holds two branches whose heads carry the same vault state, as when two devices pushed the
// same change: the devices agree, so a sync finds nothing to do and compaction leaves the history alone.
#include "app/src/drive/drive.h"
#include "app/src/drive/folder_record.h"
#include "app/src/drive/heads.h"
#include "app/src/drive/node.h"
#include "app/src/drive/sync_folder.h"
#include "app/src/platform/folder_files.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/hold.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"
#include "bench/peak_memory.h"
#include "bench/results_main.h"
#include "bench/vault.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace drive = vesmar_app::drive;
namespace fs = std::filesystem;
using vesmar_core::Json;

// Setting a folder up cannot fail in a working build; when it does, the benchmark says where and stops.
void require(bool holds, std::string_view what) {
    if (!holds) {
        std::fprintf(stderr, "setting up the folder failed: %.*s\n", static_cast<int>(what.size()),
                     what.data());
        std::abort();
    }
}

struct Folder {
    vesmar_bench::Vault vault;
    fs::path shared;
    double bytes = 0;

    // `nodes` nodes in two branches, each with its own sealing of `entries`, both heads the same state.
    Folder(std::size_t nodes, const Json& entries)
        : vault(fs::temp_directory_path() / fmt::format("vesmar-bench-drive-{}-{}", nodes, ::getpid())),
          shared(vault.folder / "Gedeeld") {
        fs::create_directories(shared);
        const auto folder = drive::connect_folder(shared);
        require(bool(vesmar_app::atomic_json(vault.files, drive::config_path(vault.app.record_home()).value(),
                                             folder)),
                "the folder record");
        const std::size_t first_branch = nodes / 2 + 1;
        std::vector<drive::NodeId> branch_heads;
        std::vector<drive::NodeId> parents;
        vesmar_core::Envelope head_state;
        for (std::size_t i = 0; i < nodes; ++i) {
            const bool last_of_branch = i + 1 == first_branch || i + 1 == nodes;
            if (i == first_branch) {
                parents.clear();
            }
            // The second branch's head carries the first branch's head state.
            auto envelope = i + 1 == nodes ? head_state : vault.save(entries);
            if (i + 1 == first_branch) {
                head_state = envelope;
            }
            auto made = vesmar_app::with_session(
                vault.app.sessions, vault.key,
                [&](const vesmar_core::Session& session) -> vesmar_core::Result<drive::Node> {
                    return drive::new_node(drive::NodeId::random(), std::move(envelope), parents, session,
                                           1'800'000'000'000 + i);
                });
            require(made && drive::append(vault.files, folder, *made), "a node");
            parents = {made->body.id};
            if (last_of_branch) {
                branch_heads.push_back(made->body.id);
            }
        }
        // The local vault is the agreed state; a first sync remembers both heads.
        vesmar_app::Record record = *vesmar_app::read_record(vault.app.record_home());
        record.envelope = head_state;
        const auto stored = vesmar_app::read_record(vault.app.record_home())->envelope->data;
        require(bool(vesmar_app::write_record(vault.app.record_home(), vault.app.sessions, record, stored)),
                "the local vault");
        const auto first = sync();
        require(first == "synced", first);
        // The page polls every five seconds: by its next poll the files just written are settled, and
        // that poll, which finds nothing new, is remembered. The polls measured are the ones after it.
        std::this_thread::sleep_for(vesmar_app::platform::kStampGrain + std::chrono::milliseconds(100));
        const auto settled = sync();
        require(settled == "synced", settled);
        require(vault.app.drive_access.quiet_run.lock()->has_value(), "a poll that is remembered");
        for (const auto& entry : fs::directory_iterator(shared / drive::kDataFolder)) {
            bytes +=
                entry.path().extension() == ".sync" ? static_cast<double>(fs::file_size(entry.path())) : 0;
        }
    }

    // Another device's version on top of every head, and a local change beside it: the next sync
    // answers a conflict. The reserve copies of earlier settlements go, as a user's saved ones would.
    // Answers the other version's node id.
    std::string fork(const Json& entries) {
        const auto folder = drive::connect_folder(shared);
        auto nodes = drive::scan(vault.files, folder);
        require(nodes.has_value(), "scanning the folder");
        auto found = drive::heads(*nodes);
        require(found.has_value(), "the heads");
        std::vector<drive::NodeId> parents;
        for (const drive::Node* head : *found) {
            parents.push_back(head->body.id);
        }
        auto theirs = vault.save(entries);
        (void)vault.save(entries);
        auto made = vesmar_app::with_session(
            vault.app.sessions, vault.key,
            [&](const vesmar_core::Session& session) -> vesmar_core::Result<drive::Node> {
                return drive::new_node(drive::NodeId::random(), std::move(theirs), parents, session,
                                       1'900'000'000'000);
            });
        require(made && drive::append(vault.files, folder, *made), "the other device's node");
        require(bool(vesmar_app::change_record(vault.app.record_home(),
                                               [](vesmar_app::Record& record) -> vesmar_core::Status {
                                                   record.archives = Json::array();
                                                   return {};
                                               })),
                "the record without copies");
        return made->body.id.text();
    }

    std::string sync(std::optional<std::string> choice = std::nullopt) {
        auto reply = drive::drive_sync(vault.app.drive_parts(), vault.key, true, std::move(choice));
        if (!reply || reply->contains("envelope")) {
            return reply ? "changed" : std::string(reply.error());
        }
        const auto& kind = reply->at("kind").get_ref<const Json::string_t&>();
        return {kind.data(), kind.size()};
    }
};

// `first`: each sync is the first since the program started, with nothing kept from an earlier scan.
void run(benchmark::State& state, std::size_t nodes, const Json& entries, bool first = false) {
    Folder folder(nodes, entries);
    vesmar_bench::Peak peak;
    double seconds = 0;
    for (auto _ : state) {
        if (first) {
            folder.vault.app.drive_access.known_nodes.lock()->clear();
            *folder.vault.app.drive_access.quiet_run.lock() = std::nullopt;
        }
        peak.start();
        const auto start = std::chrono::steady_clock::now();
        const auto kind = folder.sync();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak.stop();
        if (kind != "synced") {
            state.SkipWithError(kind.c_str());
            return;
        }
    }
    state.counters["sync_ms"] = seconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["folder_MB"] = folder.bytes / 1e6;
    peak.report(state, folder.bytes);
}

// A settlement in a history of 200 nodes of a vault of 200 items.
void BM_Settlement(benchmark::State& state) {
    const Json entries = vesmar_bench::items(200, 200);
    Folder folder(200, entries);
    double seconds = 0;
    for (auto _ : state) {
        const std::string theirs = folder.fork(entries);
        require(folder.sync() == "conflict", "a conflict to settle");
        const auto start = std::chrono::steady_clock::now();
        auto settled = drive::drive_sync(folder.vault.app.drive_parts(), folder.vault.key, true, theirs);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!settled || settled->at("kind") != "synced") {
            state.SkipWithError(settled ? "not synced" : settled.error().c_str());
            return;
        }
    }
    state.counters["settle_ms"] = seconds / static_cast<double>(state.iterations()) * 1e3;
}

// A few items per node; near the plaintext limit, 2,000 items with 7,700 bytes of notes each.
void BM_NothingNewSmallNodes(benchmark::State& state) {
    run(state, 2000, vesmar_bench::items(3, 20));
}
void BM_NothingNewLargeNodes(benchmark::State& state) {
    run(state, 11, vesmar_bench::items(2000, 7700));
}
void BM_FirstSyncSmallNodes(benchmark::State& state) {
    run(state, 2000, vesmar_bench::items(3, 20), true);
}

BENCHMARK(BM_NothingNewSmallNodes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_FirstSyncSmallNodes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_NothingNewLargeNodes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Settlement)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    return vesmar_bench::run_keeping_results(argc, argv, "bench_drive_sync");
}
