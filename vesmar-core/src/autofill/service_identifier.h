#pragma once
// Who asks for a login: the filling host names the service by its web domains or by the URLs of the page.

#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <string>
#include <string_view>

namespace vesmar_core::autofill {

struct ServiceIdentifier {
    enum class Kind {
        Domain, // a host name alone: no scheme, port, path or user
        Url,
    };
    Kind kind = Kind::Domain;
    std::string text;

    bool operator==(const ServiceIdentifier&) const = default;

    // {"kind":"domain","value":"example.com"} or {"kind":"url","value":"https://example.com/login"};
    // other members are skipped. Anything else answers the message of `unavailable`: the host has no
    // better way to tell the user that this request cannot be filled.
    static Result<ServiceIdentifier> from_value(const Json& value);
    static Result<ServiceIdentifier> from_text(std::string_view text);
    Json to_value() const;
};

} // namespace vesmar_core::autofill
