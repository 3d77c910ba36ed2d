#include "app/src/dispatcher/interface_language.h"

#include "app/src/messages/messages.h"
#include "app/src/platform/data_folder.h"
#include "app/src/platform/file_system.h"
#include "app/src/platform/plain_file.h"
#include "app/src/record/stored_file.h"

namespace vesmar_app::interface_language {

std::string current(const platform::DataFolder& data_folder) {
    const auto folder = data_folder.app_data_folder();
    if (!folder) {
        return "en";
    }
    // Anything longer than the two letters answers "en" without being read whole, and so does every
    // failure to read, which is why no texts are given for them.
    platform::SystemFiles files;
    const auto text = read_stored_text(files, *folder / kFile, 2, StoredFileTexts{});
    return text && *text == "nl" ? "nl" : "en";
}

vesmar_core::Status set_interface_language(platform::FileSystem& files,
                                           const platform::DataFolder& data_folder,
                                           std::string_view language) {
    if (language != "nl" && language != "en") {
        return vesmar_core::fail(messages::kUnsupportedLanguage);
    }
    const auto folder = data_folder.app_data_folder();
    if (!folder || !platform::create_private_folder(*folder)) {
        return vesmar_core::fail(messages::kAppStorageUnavailableEnglish);
    }
    // Two bytes written in place: a torn write leaves content that reads as "en" until the next write.
    if (!platform::write_in_place(files, *folder / kFile, language)) {
        return vesmar_core::fail(messages::kLanguageNotSaved);
    }
    return {};
}

} // namespace vesmar_app::interface_language
