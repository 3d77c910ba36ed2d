#pragma once
// The desktop clipboard, for the secrets that the page copies. A secret is offered as UTF-8 text
// together with the target "x-kde-passwordManagerHint" holding "secret", which clipboard managers
// honour by keeping it out of their history. This desktop has no clipboard sequence number, so the
// program counts its own writes and learns from GTK when the clipboard is taken over: a write's counter
// stays current only while the clipboard still holds exactly that write. Main thread only.

#include "app/src/platform/clipboard.h"

#include <cstdint>
#include <memory>

namespace vesmar_app::shell {

class GtkSecretClipboard final : public platform::Clipboard {
public:
    GtkSecretClipboard();
    ~GtkSecretClipboard() override;
    GtkSecretClipboard(const GtkSecretClipboard&) = delete;
    GtkSecretClipboard& operator=(const GtkSecretClipboard&) = delete;

    platform::ClipboardResult<std::uint64_t> write_secret(const vesmar_core::SecretText& text) override;
    platform::ClipboardResult<bool> clear_if_unchanged(std::uint64_t counter) override;

    // What GTK keeps of one write; shared so that GTK can hand an offer back after this object is gone.
    struct Ownership;

private:
    std::shared_ptr<Ownership> ownership_;
};

} // namespace vesmar_app::shell
