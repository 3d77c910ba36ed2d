#include "app/src/shell/dialog_texts.h"

#include <array>

namespace vesmar_app::shell {

namespace {

struct Wording {
    std::string_view dutch;
    std::string_view english;
};

// Every Dutch word a file dialog can show, with its English form. A title the request brings is
// looked up here too; the page's catalog holds the same English for it (a page test compares them).
constexpr std::array kWordings{
    Wording{"_Annuleren", "_Cancel"},
    Wording{"_Bewaren", "_Save"},
    Wording{"_Kiezen", "_Choose"},
    Wording{"Opslaan als", "Save As"},
    Wording{"Openen", "Open"},
    Wording{"Kies je Vesmar-map in iCloud Drive", "Choose your Vesmar folder in iCloud Drive"},
};

std::string in_language(std::string_view dutch, std::string_view language) {
    if (language == "en") {
        for (const Wording& wording : kWordings) {
            if (wording.dutch == dutch) {
                return std::string(wording.english);
            }
        }
    }
    return std::string(dutch);
}

} // namespace

DialogTexts dialog_texts(const platform::DialogRequest& request, std::string_view language) {
    using Kind = platform::DialogRequest::Kind;
    // Transfers bring no title; the dialog then carries the title a system dialog has by default.
    std::string_view title = request.title;
    if (title.empty()) {
        title = request.kind == Kind::SaveFile ? "Opslaan als" : "Openen";
    }
    return DialogTexts{
        .title = in_language(title, language),
        .cancel = in_language("_Annuleren", language),
        .accept = in_language(request.kind == Kind::SaveFile ? "_Bewaren" : "_Kiezen", language),
    };
}

} // namespace vesmar_app::shell
