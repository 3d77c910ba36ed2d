// The link scanner on hostile home pages: unclosed "<link" tags by the thousand, and link tags that
// never close within their bound. The time per byte should stay flat as the page grows (linear time);
// the page limit of 192,000 bytes bounds the largest case.
#include "app/src/icons/links.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

void scan(benchmark::State& state, const std::string& page) {
    const auto base = vesmar_app::service_icons::parse_url("https://example.com/");
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(page.data()),
                                              page.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(vesmar_app::service_icons::icon_links(bytes, *base));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

void UnclosedTags(benchmark::State& state) {
    std::string page;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        page += "<link";
    }
    scan(state, page);
}
BENCHMARK(UnclosedTags)->Arg(4'000)->Arg(8'000)->Arg(16'000)->Arg(32'000);

// Tags that close only after their bound: every start is tried and fails.
void OverlongTags(benchmark::State& state) {
    std::string page;
    while (page.size() < static_cast<std::size_t>(state.range(0))) {
        page += "<link rel=icon href=/a.png" + std::string(2100, ' ') + ">";
    }
    scan(state, page);
}
BENCHMARK(OverlongTags)->Arg(48'000)->Arg(96'000)->Arg(192'000);

} // namespace

BENCHMARK_MAIN();
