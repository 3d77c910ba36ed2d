#pragma once
// The one JSON reading layer of the system. nlohmann's own parser is lenient in ways that would let a
// malformed file through silently: it skips a byte-order mark, keeps the last of two equal keys and
// stops at a zero byte; its lexer also leaves copies of the text in memory it frees unwiped. Every
// reader of outside text goes through `parse_json`, a reader of our own that refuses all three, refuses
// trailing text and bounds nesting, and yields the generic value type `Json` (objects sorted by key,
// every buffer wiped when freed).

#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesmar_core {

using Json = nlohmann::basic_json<std::map, std::vector, SecureString, bool, std::int64_t, std::uint64_t,
                                  double, WipingAllocator>;

inline constexpr std::size_t kMaxJsonDepth = 128;

enum class DuplicateKeys {
    // A record read from text: a key that occurs twice in one object makes the text unreadable.
    Refuse,
    // A generic value: the last occurrence wins, as a generic JSON tree keeps it.
    KeepLast,
};

// Exactly one JSON value, optionally surrounded by JSON white space (space, tab, line feed, carriage
// return). A byte-order mark, trailing text, invalid UTF-8 or nesting deeper than 128 levels is refused.
// The error is the reader's own description, not a user-facing message.
Described<Json> parse_json(std::string_view text, DuplicateKeys duplicates);

// A record read from its file text: `read` makes it from the value, a key repeated in any object is
// refused. `read` answers a Described of the record.
template <class Read>
std::invoke_result_t<Read&, const Json&> read_json_text(std::string_view text, Read read) {
    auto value = parse_json(text, DuplicateKeys::Refuse);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return read(*value);
}

// One string member kept out of the tree while it is read, for a typed record whose single large member
// (an envelope's `data`, megabytes of base64 that hold no secret) would otherwise be copied into the tree,
// copied again into the record and then wiped with the tree. `path` names the member by the keys of the
// objects around it, from the top. When the value there is a string written without escapes (base64
// needs none), `text` is its characters where they stand in the parsed text, `taken` is set and the tree
// holds an empty string in its place; any other value, an escaped string included, stays in the tree.
struct TakenMember {
    explicit TakenMember(std::span<const std::string_view> member_path) : path(member_path) {}

    std::span<const std::string_view> path;
    std::string_view text;
    bool taken = false;
};

// `parse_json`, accepting and refusing exactly the same texts, with `member` kept out of the tree. A
// refused text leaves `member` without text and not taken.
Described<Json> parse_json(std::string_view text, DuplicateKeys duplicates, TakenMember& member);

// Compact JSON text: no white space; only the quotation mark, the reverse solidus and control characters
// are escaped (\b \t \n \f \r, else \u00xx in lower case); "/" and non-ASCII characters are kept as they are.
// Fails only on a string that is not valid UTF-8. `spare` bytes of room are kept beyond the text, for a
// caller that appends to it in place (the tag of an item list encrypted where it stands).
Described<SecureString> dump_compact(const Json& value, std::size_t spare = 0);
// The same text appended to `out`, for a reply that carries the value among other text: room for the
// text and `spare` bytes more is made once. On failure `out` is as it was.
Described<void> append_compact(SecureString& out, const Json& value, std::size_t spare = 0);

// Whether `text` is valid UTF-8, as `dump_compact` requires of every string.
bool valid_utf8(std::string_view text);

// Appends `text` as a JSON string literal with the escaping of `dump_compact`.
void append_json_string(SecureString& out, std::string_view text);
void append_json_string(std::string& out, std::string_view text);

// A JSON integer written without sign, fraction or exponent, as parsed ("7", never "7.0", "7e0" or "-0").
std::optional<std::uint64_t> plain_unsigned(const Json& value);

} // namespace vesmar_core
