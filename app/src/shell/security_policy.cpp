/*
 * Builds the header in one pass; hashes are added only where a `script-src` directive occurs.
 */
#include "app/src/shell/security_policy.h"

namespace vesmar_app::shell {

std::string content_security_policy(std::span<const CspDirective> directives,
                                    std::span<const std::string_view> script_hashes) {
    std::string header;
    for (const CspDirective& directive : directives) {
        // The text is empty only before the first directive, so separators fall between directives
        // and never at either end.
        if (!header.empty()) {
            header += "; ";
        }
        header += directive.name;
        header += ' ';
        header += directive.sources;
        if (directive.name == "script-src") {
            for (std::string_view hash : script_hashes) {
                header += ' ';
                header += hash;
            }
        }
    }
    return header;
}

} // namespace vesmar_app::shell
