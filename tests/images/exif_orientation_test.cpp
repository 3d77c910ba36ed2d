// The EXIF orientation reader on blocks put together byte by byte: both byte orders, with and without
// the JPEG prefix, and every way a block can lie about where its entries are.
#include "app/src/images/exif_orientation.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low 16 bits of the value: 0x0112 becomes 01 12 in big-endian order and 12 01 in
// little-endian.
void put16(Bytes& b, unsigned v, bool big) {
    if (big) {
        b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    } else {
        b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    }
}
// The order of the two halves is settled here, because put16 only orders the bytes within one
// half. The value 8 becomes 08 00 00 00 in little-endian order and 00 00 00 08 in big-endian.
void put32(Bytes& b, std::uint32_t v, bool big) {
    put16(b, big ? v >> 16 : v & 0xffff, big);
    put16(b, big ? v & 0xffff : v >> 16, big);
}

// The defaults describe a readable little-endian block with orientation 6, so each case names only
// the fields it changes. Designated initializers must follow the order of declaration, which fixes
// the order of the fields here.
struct Block {
    bool big = false;
    // Counted from the byte-order mark, not from the prefix; 8 is the first byte after the header.
    std::uint32_t directory = 8;
    // Written as given, while two entries always follow, so a larger count claims entries the
    // block does not hold.
    unsigned count = 2;
    unsigned tag = 0x0112;
    unsigned type = 3;
    std::uint32_t values = 1;
    unsigned value = 6;
    bool prefix = false;
    std::size_t cut = 0; // bytes taken off the end
};

Bytes block(const Block& s) {
    Bytes b;
    if (s.prefix) {
        b = {'E', 'x', 'i', 'f', 0, 0};
    }
    b.insert(b.end(), s.big ? std::initializer_list<std::uint8_t>{'M', 'M'}
                            : std::initializer_list<std::uint8_t>{'I', 'I'});
    put16(b, 42, s.big);
    put32(b, s.directory, s.big);
    put16(b, s.count, s.big);
    // An unrelated entry first, so that the reader has to walk the directory.
    put16(b, 0x010f, s.big);
    put16(b, 2, s.big);
    put32(b, 4, s.big);
    put32(b, 0, s.big);
    put16(b, s.tag, s.big);
    put16(b, s.type, s.big);
    put32(b, s.values, s.big);
    // A SHORT takes the first two bytes of the four-byte value field in both byte orders; the
    // zeros after it fill the rest.
    put16(b, s.value, s.big);
    put16(b, 0, s.big);
    put32(b, 0, s.big);
    // Without the prefix the block is 38 bytes: 8 of header, 2 of count, two entries of 12 and 4
    // for the next directory's offset. A cut of 8 leaves 30, which ends just before the second
    // entry's value; a cut of 30 leaves the header alone.
    b.resize(b.size() - s.cut);
    return b;
}

TEST(ExifOrientation, ReadsTheTagOrFallsBackToUpright) {
    const struct {
        const char* name;
        Block block;
        std::uint16_t expected;
    } cases[] = {
        {"little-endian", {}, 6},
        {"big-endian", {.big = true, .value = 8}, 8},
        {"with the JPEG prefix", {.value = 3, .prefix = true}, 3},
        {"each value from 1", {.value = 1}, 1},
        {"to 8", {.big = true, .value = 8, .prefix = true}, 8},
        {"a value of 0", {.value = 0}, 1},
        {"a value of 9", {.value = 9}, 1},
        {"no orientation tag", {.tag = 0x0110}, 1},
        {"a LONG instead of a SHORT", {.type = 4}, 1},
        {"two values", {.values = 2}, 1},
        {"a directory past the end", {.directory = 4000}, 1},
        {"a directory at the 32-bit end", {.directory = 0xfffffffe}, 1},
        {"more entries than the block holds", {.count = 0xffff, .tag = 0x0110}, 1},
        {"the entry cut short", {.cut = 8}, 1},
        {"only the header left", {.cut = 30}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vesmar_app::images::exif_orientation(block(c.block)), c.expected) << c.name;
    }
    for (const std::string text : {"", "II", "MM\0*", "XX*\0\x08\0\0\0", "II+\0\x08\0\0\0"}) {
        const Bytes bytes(text.begin(), text.end());
        EXPECT_EQ(vesmar_app::images::exif_orientation(bytes), 1) << text;
    }
}

} // namespace
