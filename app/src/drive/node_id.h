#pragma once
// A UUID as a folder file spells it. A folder may hold 2,000 nodes with up to 50,000 retired ids each,
// so ids are kept as their 16 bytes plus how each digit and prefix was written: the exact text comes
// back from those, and two ids are equal exactly when their texts are. Only the lower-case hyphenated
// form, which every edition writes, ever matches another node's id in practice.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vesmar_app::drive {

class NodeId {
public:
    enum class Shape : std::uint8_t { Hyphenated, Plain, Braced, Urn };

    // Any standard UUID text: 32 digits, 8-4-4-4-12 with hyphens, that in braces or after "urn:uuid:"
    // (the prefix in any letter case); digits in either case.
    static std::optional<NodeId> parse(std::string_view text);
    // The id of a fresh random version-4 UUID, lower case and hyphenated.
    static NodeId random();
    // The version-4 UUID made of `bytes`, its version and variant bits set; lower case and hyphenated.
    static NodeId version4(std::array<std::uint8_t, 16> bytes);

    std::string text() const;
    void append_to(std::string& out) const;
    Shape shape() const noexcept { return shape_; }
    // The lower-case hyphenated form that every edition writes.
    bool canonical() const noexcept { return shape_ == Shape::Hyphenated && upper_ == 0; }
    const std::array<std::uint8_t, 16>& bytes() const noexcept { return bytes_; }

    friend bool operator==(const NodeId&, const NodeId&) = default;
    // The byte order of the texts.
    friend std::strong_ordering operator<=>(const NodeId& a, const NodeId& b);

private:
    std::array<std::uint8_t, 16> bytes_{};
    // Bit i: the i-th hexadecimal digit is a letter written in upper case.
    std::uint32_t upper_ = 0;
    Shape shape_ = Shape::Hyphenated;
    // Bit i: the i-th letter of "urn:uuid:" is written in upper case.
    std::uint8_t prefix_upper_ = 0;
};

struct NodeIdHash {
    std::size_t operator()(const NodeId& id) const noexcept;
};

} // namespace vesmar_app::drive
