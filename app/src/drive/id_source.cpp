/*
 * Draws ids from the secure random source until repeat_from stores a generator, and from that
 * generator afterwards, with the mutex guarding the switch and each draw.
 */
#include "app/src/drive/id_source.h"

#include "vesmar-core/src/crypto/crypto.h"

#include <array>

namespace vesmar_app::drive {

NodeId IdSource::node_id() {
    std::array<std::uint8_t, 16> bytes{};
    {
        const std::lock_guard lock(mutex_);
        if (!sequence_) {
            return NodeId::random();
        }
        // Two words fill the 16 bytes, lowest byte first: 0x0102 puts 0x02 in bytes[i] and 0x01 in
        // bytes[i + 1], whatever the machine's byte order.
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            std::uint64_t word = (*sequence_)();
            for (std::size_t j = 0; j < 8; ++j, word >>= 8) {
                bytes[i + j] = static_cast<std::uint8_t>(word);
            }
        }
    }
    return NodeId::version4(bytes);
}

void IdSource::repeat_from(std::uint64_t seed) {
    const std::lock_guard lock(mutex_);
    sequence_.emplace(seed);
}

} // namespace vesmar_app::drive
