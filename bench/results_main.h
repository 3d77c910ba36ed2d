#pragma once
// The main of a benchmark whose results are kept: they go to bench-results/<name>.json unless
// --benchmark_out says otherwise.

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_bench {

inline int run_keeping_results(int argc, char** argv, std::string_view name) {
    std::vector<char*> args(argv, argv + argc);
    bool has_out = false;
    for (int i = 1; i < argc; ++i) {
        has_out = has_out || std::string_view(argv[i]).starts_with("--benchmark_out=");
    }
    std::string out = "--benchmark_out=bench-results/" + std::string(name) + ".json";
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

} // namespace vesmar_bench
