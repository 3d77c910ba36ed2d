#pragma once
// The item list as AutoFill reads it: only the members that matching needs, taken from the decrypted
// plaintext. The reader is stricter about the shape of what it reads than about the rest of an item, so a
// list written by a newer edition, with members this one does not know, still fills in.

#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_core::autofill {

// A text wiped when it is released: a password handed to the filling host.
using ProtectedText = SecretText;

struct AutoFillEntry {
    std::string id;
    std::string title;
    std::string username;
    ProtectedText password;
    std::string url;
    std::string type; // "login" when the item names none
    bool deleted = false;
};

inline constexpr std::size_t kMaxAutoFillEntries = 2000;

struct AutoFillEntries {
    std::vector<AutoFillEntry> entries;

    // One JSON array of items, with JSON white space around it and nothing else. A key given twice in any
    // object is refused. The error is the reader's own description; it never quotes the plaintext.
    static Described<AutoFillEntries> from_text(std::string_view plaintext);
};

} // namespace vesmar_core::autofill
