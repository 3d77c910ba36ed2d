#pragma once
// Writes JSON objects member by member in the order the caller gives, for the typed records whose
// written bytes are part of the format (digests and associated data are computed over them). A generic
// value cannot do this: it always sorts its keys.

#include <cstdint>
#include <string>
#include <string_view>

namespace vesmar_core {

enum class Layout {
    // No white space at all.
    Compact,
    // Two spaces per level, each member on its own line, ": " after the key, no final line break.
    Pretty,
};

class ObjectWriter {
public:
    // `level` is the indentation level of the line the object starts on.
    ObjectWriter(std::string& out, Layout layout, int level);

    void member(std::string_view key, std::string_view text);
    void member(std::string_view key, std::uint64_t number);
    void null_member(std::string_view key);
    // Starts a member whose value the caller writes next, at `nested_level()`.
    void key(std::string_view key);
    int nested_level() const noexcept { return level_ + 1; }

    // Closes the object.
    void end();

private:
    std::string& out_;
    Layout layout_;
    int level_;
    bool first_ = true;
};

} // namespace vesmar_core
