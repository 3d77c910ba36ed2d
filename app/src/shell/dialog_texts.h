#pragma once
// The words of the program's file dialogs in the interface language: their titles and their two
// buttons. GTK would take them from the system's language, which need not be the program's.

#include "app/src/platform/file_dialogs.h"

#include <string>
#include <string_view>

namespace vesmar_app::shell {

struct DialogTexts {
    std::string title;
    std::string cancel;
    std::string accept;
};

// `language` is "nl" or "en", as the interface-language setting answers.
DialogTexts dialog_texts(const platform::DialogRequest& request, std::string_view language);

} // namespace vesmar_app::shell
