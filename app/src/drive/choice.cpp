/*
 * Turns the optional text into one of four typed answers, testing for absence first, then the
 * fixed word, then the prefix, and treating everything else as a bare id.
 */
#include "app/src/drive/choice.h"

#include "app/src/messages/drive.h"

#include <string_view>

namespace vesmar_app::drive {

using vesmar_core::fail;
using vesmar_core::Result;

namespace {

constexpr std::string_view kLocal = "local";
constexpr std::string_view kImportPrefix = "import:";

Result<NodeId> head_id(std::string_view text) {
    const auto id = NodeId::parse(text);
    // Text that parses is still refused in any shape but the hyphenated one.
    if (!id || id->shape() != NodeId::Shape::Hyphenated) {
        return fail(texts::kVersionChanged);
    }
    return *id;
}

} // namespace

Result<Choice> parse_choice(const std::optional<std::string>& text) {
    if (!text) {
        return NoChoice{};
    }
    const std::string_view choice = *text;
    if (choice == kLocal) {
        return KeepLocal{};
    }
    const bool import = choice.starts_with(kImportPrefix);
    // Only the text after the seven characters of the prefix is parsed as an id.
    auto id = head_id(import ? choice.substr(kImportPrefix.size()) : choice);
    if (!id) {
        return std::unexpected(id.error());
    }
    if (import) {
        return ImportNode{*id};
    }
    return TakeNode{*id};
}

} // namespace vesmar_app::drive
