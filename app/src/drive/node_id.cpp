/*
 * Reads a UUID in one of four spellings into 16 bytes and writes the same text back. `parse` takes
 * the shape from the length and records upper-case letters in two bit masks; `append_to` walks the
 * digits in the same numbering, so both must count alike. `random` passes its bytes through
 * `version4`. Comparing two canonical ids needs the bytes alone and builds no text.
 */
#include "app/src/drive/node_id.h"

#include "vesmar-core/src/crypto/crypto.h"

#include <cstring>

namespace vesmar_app::drive {
namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";

std::optional<std::uint8_t> nibble(char c, bool& upper) {
    upper = false;
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        upper = true;
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

bool hyphen_at(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

std::optional<NodeId> NodeId::parse(std::string_view text) {
    NodeId id;
    std::string_view digits = text;
    switch (text.size()) {
    case 32:
        id.shape_ = Shape::Plain;
        break;
    case 36:
        id.shape_ = Shape::Hyphenated;
        break;
    case 38:
        if (text.front() != '{' || text.back() != '}') {
            return std::nullopt;
        }
        id.shape_ = Shape::Braced;
        digits = text.substr(1, 36);
        break;
    case 45: {
        id.shape_ = Shape::Urn;
        // Counts letters only, skipping the colons, so the bit numbers run from 0 to 6 and fit the
        // eight-bit mask: "URN:uuid:" sets bits 0, 1 and 2, giving 7.
        int letter = 0;
        for (std::size_t i = 0; i < kUrnPrefix.size(); ++i) {
            const char c = text[i];
            const char expected = kUrnPrefix[i];
            if (expected == ':') {
                if (c != ':') {
                    return std::nullopt;
                }
                continue;
            }
            if (c == expected) {
            } else if (c == expected - 'a' + 'A') {
                id.prefix_upper_ = static_cast<std::uint8_t>(id.prefix_upper_ | (1U << letter));
            } else {
                return std::nullopt;
            }
            ++letter;
        }
        digits = text.substr(kUrnPrefix.size());
        break;
    }
    default:
        return std::nullopt;
    }
    const bool grouped = id.shape_ != Shape::Plain;
    // Counts hexadecimal digits, not characters: in a grouped text the character at index 9 is
    // digit 8. The accepted lengths leave exactly 32 digits, so the byte index stays at most 15
    // and the case bit at most 31.
    std::size_t digit = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (grouped && hyphen_at(i)) {
            if (digits[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        bool upper = false;
        const auto value = nibble(digits[i], upper);
        if (!value) {
            return std::nullopt;
        }
        if (upper) {
            id.upper_ |= 1U << digit;
        }
        auto& byte = id.bytes_[digit / 2];
        // The first digit of a pair overwrites the byte and the second fills its low half: "a7"
        // gives 0xA0, then 0xA7.
        byte = static_cast<std::uint8_t>(digit % 2 == 0 ? *value << 4 : byte | *value);
        ++digit;
    }
    return id;
}

NodeId NodeId::random() {
    std::array<std::uint8_t, 16> bytes{};
    vesmar_core::crypto::random_bytes(bytes);
    return version4(bytes);
}

NodeId NodeId::version4(std::array<std::uint8_t, 16> bytes) {
    NodeId id;
    id.bytes_ = bytes;
    // Replaces only the top four bits of byte 6 and the top two of byte 8: 0xFF becomes 0x4F and
    // 0xBF.
    id.bytes_[6] = static_cast<std::uint8_t>((id.bytes_[6] & 0x0F) | 0x40);
    id.bytes_[8] = static_cast<std::uint8_t>((id.bytes_[8] & 0x3F) | 0x80);
    return id;
}

void NodeId::append_to(std::string& out) const {
    static constexpr char kLower[] = "0123456789abcdef";
    static constexpr char kUpper[] = "0123456789ABCDEF";
    if (shape_ == Shape::Urn) {
        int letter = 0;
        for (char c : kUrnPrefix) {
            if (c == ':') {
                out += c;
                continue;
            }
            out += (prefix_upper_ & (1U << letter)) != 0 ? static_cast<char>(c - 'a' + 'A') : c;
            ++letter;
        }
    } else if (shape_ == Shape::Braced) {
        out += '{';
    }
    for (std::size_t digit = 0; digit < 32; ++digit) {
        // These digits come right after text positions 8, 13, 18 and 23, where `parse` demands a
        // hyphen.
        if (shape_ != Shape::Plain && (digit == 8 || digit == 12 || digit == 16 || digit == 20)) {
            out += '-';
        }
        const std::uint8_t byte = bytes_[digit / 2];
        const std::uint8_t value = digit % 2 == 0 ? byte >> 4 : byte & 0x0F;
        out += (upper_ & (1U << digit)) != 0 ? kUpper[value] : kLower[value];
    }
    if (shape_ == Shape::Braced) {
        out += '}';
    }
}

std::string NodeId::text() const {
    std::string out;
    out.reserve(45);
    append_to(out);
    return out;
}

// Canonical texts have their hyphens in the same places, so the bytes decide. Otherwise the
// spelling counts too: "A" sorts before "a" though both have the value 10.
std::strong_ordering operator<=>(const NodeId& a, const NodeId& b) {
    if (a.canonical() && b.canonical()) {
        // Lower-case hexadecimal digits sort as the nibbles they stand for.
        const int order = std::memcmp(a.bytes_.data(), b.bytes_.data(), a.bytes_.size());
        return order <=> 0;
    }
    return a.text() <=> b.text();
}

// Equal ids have equal bytes and spelling, so they hash alike. Different non-canonical spellings
// of the same bytes share a hash, and `==` tells them apart.
std::size_t NodeIdHash::operator()(const NodeId& id) const noexcept {
    std::uint64_t low = 0;
    std::memcpy(&low, id.bytes().data(), sizeof(low));
    return std::hash<std::uint64_t>{}(low ^ static_cast<std::uint64_t>(id.canonical() ? 0 : 1));
}

} // namespace vesmar_app::drive
