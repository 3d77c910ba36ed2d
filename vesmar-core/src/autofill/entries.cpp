/*
 * Parses the decrypted item list into entries, refusing the whole list at the first item that
 * breaks a rule. `from_text` takes the elements in order, lets `read_entry` pick out and
 * type-check the members, then has `check_entry` test their values against a set of ids shared
 * across the list. Deleted items and other types are read and checked like the rest; leaving them
 * out is up to the matching code.
 */
#include "vesmar-core/src/autofill/entries.h"

#include "vesmar-core/src/autofill/autofill.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/formats/record_reader.h"
#include "vesmar-core/src/formats/utf16.h"
#include "vesmar-core/src/items/text_rules.h"

#include <array>
#include <unordered_set>

namespace vesmar_core::autofill {
namespace {

// The order carries meaning: `read_entry` addresses members by index, with the required texts at 0
// to 4, `type` at 5 and `deletedAt` at 6. An item written as an array is also judged by this
// order, so a new member cannot simply be put in between.
constexpr std::array<std::string_view, 7> kMembers = {"id",  "title", "username", "password",
                                                      "url", "type",  "deletedAt"};
constexpr std::size_t kRequiredMembers = 5;

// Gives a view into the JSON value without copying, so it holds only while that value lives. The
// caller must have checked that it is a string, since `get_ref` throws on another type.
std::string_view string_of(const Json& value) {
    return value.get_ref<const Json::string_t&>();
}

// The text of a member that must be a string; the error names the member, never its content.
Described<std::string_view> text_member(const Json* value, std::string_view key) {
    if (value == nullptr || !value->is_string()) {
        return refuse("member `" + std::string(key) + "` is not a string");
    }
    return string_of(*value);
}

Described<AutoFillEntry> read_entry(const Json& value) {
    // Checked here rather than by the record reader, whose error would quote a string element.
    if (!value.is_object() && !value.is_array()) {
        return refuse("an item is neither an object nor an array");
    }
    const auto members = record_reader::members(value, "AutoFillEntry", kMembers, kRequiredMembers);
    if (!members) {
        return std::unexpected(members.error());
    }
    const auto& m = *members;
    AutoFillEntry entry;
    std::array<std::string_view, kRequiredMembers> texts;
    // Goes through the required members in table order, so the first bad one is the one named in
    // the error.
    for (std::size_t i = 0; i < kRequiredMembers; ++i) {
        const auto text = text_member(m[i], kMembers[i]);
        if (!text) {
            return std::unexpected(text.error());
        }
        texts[i] = *text;
    }
    entry.id = texts[0];
    entry.title = texts[1];
    entry.username = texts[2];
    entry.password = ProtectedText(texts[3]);
    entry.url = texts[4];
    // A null pointer means the member is absent, and the item then counts as a login. A `type`
    // that is present but not a string, a JSON null included, is an error instead.
    if (m[5] != nullptr) {
        const auto type = text_member(m[5], kMembers[5]);
        if (!type) {
            return std::unexpected(type.error());
        }
        entry.type = *type;
    } else {
        entry.type = login_type();
    }
    // Being in the bin is the member's presence alone: a null there still marks the item as deleted.
    entry.deleted = value.is_object() ? value.contains(kMembers[6]) : value.size() == kMembers.size();
    return entry;
}

Described<void> check_entry(const AutoFillEntry& entry, std::unordered_set<std::string>& ids) {
    if (!is_uuid_text(entry.id)) {
        return refuse("an item id is no UUID");
    }
    // `insert` reports false for an id already seen. Deleted items take part too, so a binned item
    // sharing an id with a live one refuses the list.
    if (!ids.insert(entry.id).second) {
        return refuse("an item id occurs twice");
    }
    if (is_white_space_only(entry.title)) {
        return refuse("an item title is empty");
    }
    // Lengths count UTF-16 units, not bytes or characters: a title of 51 emoji outside the basic
    // plane measures 102 and is refused, while exactly 100 units pass.
    if (utf16_units(entry.title) > 100 || utf16_units(entry.username) > 320 ||
        utf16_units(entry.password.view()) > 1024 || utf16_units(entry.url) > 2048) {
        return refuse("an item member is too long");
    }
    return {};
}

} // namespace

Described<AutoFillEntries> AutoFillEntries::from_text(std::string_view plaintext) {
    const auto list = parse_json(plaintext, DuplicateKeys::Refuse);
    if (!list) {
        return std::unexpected(list.error());
    }
    if (!list->is_array()) {
        return refuse("the item list is not an array");
    }
    // Tested before memory is reserved and before an item is read.
    if (list->size() > kMaxAutoFillEntries) {
        return refuse("the item list has more than 2000 items");
    }
    AutoFillEntries result;
    result.entries.reserve(list->size());
    std::unordered_set<std::string> ids;
    for (const auto& element : *list) {
        auto entry = read_entry(element);
        if (!entry) {
            return std::unexpected(entry.error());
        }
        if (auto ok = check_entry(*entry, ids); !ok) {
            return std::unexpected(ok.error());
        }
        result.entries.push_back(std::move(*entry));
    }
    return result;
}

} // namespace vesmar_core::autofill
