#pragma once
// Where the drive's fresh ids come from: node ids and this device's identity. Always the secure random
// source in the program; a test host that runs several devices from one seed switches it to a
// repeatable sequence, because the ids decide the folder's file names and so the order in which heads
// are listed and files are found, and a seeded run must repeat exactly.

#include "app/src/drive/node_id.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace vesmar_app::drive {

class IdSource {
public:
    // A fresh version-4 UUID.
    NodeId node_id();
    // The same, as its lower-case hyphenated text.
    std::string uuid() { return node_id().text(); }
    // From now on the ids follow from `seed` alone.
    void repeat_from(std::uint64_t seed);

private:
    std::mutex mutex_;
    std::optional<std::mt19937_64> sequence_;
};

} // namespace vesmar_app::drive
