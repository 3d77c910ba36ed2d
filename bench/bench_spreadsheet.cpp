// Spreadsheet export and import of a 2,000-item vault, and the safety pre-check of the worst archive it
// lets through (four parts of nearly 16,000,000 bytes each, declared honestly) and of a bomb whose parts
// lie about their sizes. Reports wall time and the peak resident memory of each; results go to
// bench-results/bench_spreadsheet.json unless --benchmark_out says otherwise. Run one benchmark at a
// time (--benchmark_filter) for peaks that belong to it alone.
#include "app/src/excel/export.h"
#include "app/src/excel/import.h"
#include "app/src/excel/preflight.h"
#include "app/src/excel/writer.h"
#include "app/src/platform/clock.h"
#include "bench/peak_memory.h"
#include "bench/results_main.h"
#include "vesmar-core/src/crypto/uuid.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vesmar_core::Json;
using vesmar_core::SecureString;

// 2,000 server items with every field, three extra fields and a few hundred bytes of notes each.
Json vault_items() {
    Json items = Json::array();
    for (int i = 0; i < 2000; ++i) {
        Json item = {{"id", vesmar_core::crypto::random_uuid()},
                     {"type", "server"},
                     {"title", "Server " + std::to_string(i)},
                     {"username", "admin"},
                     {"password", "p_x0041_" + std::to_string(i * 7919)},
                     {"url", "https://host" + std::to_string(i) + ".example.org"},
                     {"notes", std::string(300, 'n') + "\r\n"},
                     {"createdAt", "2026-12-05T09:04:07Z"},
                     {"updatedAt", "2026-12-05T09:04:07Z"},
                     {"favorite", i % 2 == 0}};
        item["fields"] = {{"host", "10.0.0.1"},
                          {"port", "22"},
                          {"protocol", "ssh"},
                          {"privateKey", std::string(1200, 'k')},
                          {"provider", "acme"}};
        Json extras = Json::array();
        for (int e = 0; e < 3; ++e) {
            extras.push_back({{"id", vesmar_core::crypto::random_uuid()},
                              {"label", "Extra"},
                              {"value", "waarde"},
                              {"secret", true}});
        }
        item["extraFields"] = std::move(extras);
        items.push_back(std::move(item));
    }
    return items;
}

// The parts of a small valid workbook, plus `parts` XML parts of `size` bytes of white space each.
vesmar_core::SecretBytes archive(int parts, std::size_t size, bool lie) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rels = "http://schemas.openxmlformats.org/package/2006/relationships";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::vector<std::pair<std::string, SecureString>> entries = {
        {"_rels/.rels",
         SecureString("<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                      "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")},
        {"xl/workbook.xml",
         SecureString("<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                      "\"><sheets><sheet name=\"Items\" r:id=\"rId1\"/></sheets></workbook>")},
        {"xl/_rels/workbook.xml.rels",
         SecureString("<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                      "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>")},
        {"xl/worksheets/sheet1.xml",
         SecureString("<worksheet xmlns=\"" + main +
                      "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Titel</t>"
                      "</is></c></row><row r=\"2\"><c r=\"A2\" "
                      "t=\"inlineStr\"><is><t>a</t></is></c></row></sheetData></worksheet>")},
    };
    for (int i = 0; i < parts; ++i) {
        SecureString filler = "<a>";
        filler.append(size - 7, ' ');
        filler += "</a>";
        entries.emplace_back("xl/filler" + std::to_string(i) + ".xml", std::move(filler));
    }
    std::vector<vesmar_app::excel::ArchiveEntry> list;
    for (const auto& [name, content] : entries) {
        list.push_back({name, content});
    }
    auto bytes = vesmar_app::excel::write_archive(list);
    if (lie) {
        // Every filler part claims 100 bytes, in its local header and in the central directory.
        auto* data = bytes->data();
        for (std::size_t at = 0; at + 46 < bytes->size(); ++at) {
            const bool central =
                data[at] == 'P' && data[at + 1] == 'K' && data[at + 2] == 1 && data[at + 3] == 2;
            const bool local =
                data[at] == 'P' && data[at + 1] == 'K' && data[at + 2] == 3 && data[at + 3] == 4;
            const std::size_t name_at = central ? at + 46 : at + 30;
            const std::size_t size_at = central ? at + 24 : at + 22;
            if ((central || local) &&
                std::string_view(reinterpret_cast<const char*>(data + name_at), 9) == "xl/filler") {
                data[size_at] = 100;
                data[size_at + 1] = data[size_at + 2] = data[size_at + 3] = 0;
            }
        }
    }
    return std::move(*bytes);
}

void report_peak(benchmark::State& state, const vesmar_bench::Peak& peak, std::size_t bytes) {
    peak.report(state);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_Export(benchmark::State& state) {
    const Json items = vault_items();
    vesmar_bench::Peak peak;
    std::size_t size = 0;
    for (auto _ : state) {
        peak.start();
        auto bytes = vesmar_app::excel::export_items(items);
        peak.stop();
        size = bytes ? bytes->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    report_peak(state, peak, size);
}

void BM_Import(benchmark::State& state) {
    const auto file = *vesmar_app::excel::export_items(vault_items());
    const vesmar_app::SystemClock clock;
    vesmar_bench::Peak peak;
    for (auto _ : state) {
        peak.start();
        auto items = vesmar_app::excel::import_items(file.span(), clock);
        peak.stop();
        if (!items || items->size() != 2000) {
            state.SkipWithError("the import failed");
        }
        benchmark::DoNotOptimize(items);
    }
    report_peak(state, peak, file.size());
}

void BM_PreflightWorstAllowed(benchmark::State& state) {
    const auto file = archive(4, 15'999'000, false);
    vesmar_bench::Peak peak;
    for (auto _ : state) {
        peak.start();
        auto answer = vesmar_app::excel::preflight(file.span());
        peak.stop();
        if (!answer) {
            state.SkipWithError("the worst allowed archive was refused");
        }
    }
    report_peak(state, peak, file.size());
}

void BM_PreflightLyingBomb(benchmark::State& state) {
    const auto file = archive(8, 15'999'000, true);
    vesmar_bench::Peak peak;
    for (auto _ : state) {
        peak.start();
        auto answer = vesmar_app::excel::preflight(file.span());
        peak.stop();
        if (answer) {
            state.SkipWithError("the bomb passed");
        }
    }
    report_peak(state, peak, file.size());
}

BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PreflightWorstAllowed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PreflightLyingBomb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return vesmar_bench::run_keeping_results(argc, argv, "bench_spreadsheet");
}
