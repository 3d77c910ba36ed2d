/*
 * Looks names up by binary search, so an unsorted list could refuse listed commands.
 */
#include "app/src/shell/permissions.h"

#include <algorithm>

namespace vesmar_app::shell {

bool Permissions::allows_command(std::string_view name) const {
    return std::binary_search(commands.begin(), commands.end(), name);
}

} // namespace vesmar_app::shell
