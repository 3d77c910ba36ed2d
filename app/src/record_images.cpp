#include "app/src/record_images.h"

#include "app/src/messages.h"

namespace vesmar_app::record_images {

// Pictures are not offered yet: the command ends as its work would end without a result.
vesmar_core::Result<vesmar_core::Json> choose_record_image(App&, std::string) {
    return vesmar_core::fail(messages::kRecordImageFailed);
}

} // namespace vesmar_app::record_images
