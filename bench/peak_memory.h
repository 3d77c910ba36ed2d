#pragma once
// The process's resident memory for benchmarks that report a peak: VmHWM after reset_peak() is the
// peak of what ran since.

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

} // namespace vesmar_bench
