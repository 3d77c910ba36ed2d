#pragma once
// The user's answer to a conflict, as the sync command receives it in `choice`: none (the run decides
// by itself), "local" (the local vault goes on), the id of the head that goes on, or "import:" and the
// id of the head to take over under a session opened on that head rather than on the local vault. Read
// once, at the command, so that the steps after it work with a decoded id and never with the text.

#include "app/src/drive/node_id.h"
#include "vesmar-core/src/messages/message.h"

#include <optional>
#include <string>
#include <variant>

namespace vesmar_app::drive {

struct NoChoice {
    friend bool operator==(const NoChoice&, const NoChoice&) = default;
};
struct KeepLocal {
    friend bool operator==(const KeepLocal&, const KeepLocal&) = default;
};
struct TakeNode {
    NodeId id;
    friend bool operator==(const TakeNode&, const TakeNode&) = default;
};
// The local record may then hold another vault, which the session need not open; it is kept as a
// reserve copy.
struct ImportNode {
    NodeId id;
    friend bool operator==(const ImportNode&, const ImportNode&) = default;
};

using Choice = std::variant<NoChoice, KeepLocal, TakeNode, ImportNode>;

// A head is chosen by the exact text of its id, and every head passed the node check, which admits only
// the hyphenated form: any other text can name no head and is refused here with the text of a version
// that has changed meanwhile, as a vanished head is.
vesmar_core::Result<Choice> parse_choice(const std::optional<std::string>& text);

} // namespace vesmar_app::drive
