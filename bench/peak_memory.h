#pragma once
// The process's resident memory for benchmarks that report a peak: VmHWM after reset_peak() is the
// peak of what ran since.

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace vesmar_bench {

// Resident memory in kB from /proc/self/status ("VmHWM" is the peak, "VmRSS" the current).
inline long status_kb(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return 0;
}

// Lets the next VmHWM reading show the peak of what follows only.
inline void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The highest peak over a benchmark's runs: the whole process's, and what a run added to what the
// process held when it started. Call start() right before the measured work and stop() right after.
class Peak {
public:
    void start() {
        before_kb_ = status_kb("VmRSS");
        reset_peak();
    }
    void stop() {
        const long peak = status_kb("VmHWM");
        peak_kb_ = std::max(peak_kb_, peak);
        added_kb_ = std::max(added_kb_, peak - before_kb_);
    }
    double added_bytes() const { return static_cast<double>(added_kb_) * 1024.0; }

    // peak_rss_MB and added_MB, and with `measure` (the bytes the work is judged against) added_ratio.
    void report(benchmark::State& state, double measure = 0) const {
        state.counters["peak_rss_MB"] = static_cast<double>(peak_kb_) / 1024.0;
        state.counters["added_MB"] = added_bytes() / 1e6;
        if (measure > 0) {
            state.counters["added_ratio"] = added_bytes() / measure;
        }
    }

private:
    long before_kb_ = 0;
    long peak_kb_ = 0;
    long added_kb_ = 0;
};

} // namespace vesmar_bench
