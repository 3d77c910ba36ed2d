/*
 * Turns the JSON description of a service into a `ServiceIdentifier` and back. Text goes through
 * the JSON parser and then through the same member checks as a value already parsed, so both
 * entries share one set of rules. Every failure along the way gives the one `unavailable` answer.
 */
#include "vesmar-core/src/autofill/service_identifier.h"

#include "vesmar-core/src/autofill/autofill.h"

#include <array>
#include <utility>

namespace vesmar_core::autofill {
namespace {

constexpr std::string_view kKindMember = "kind";
constexpr std::string_view kValueMember = "value";

struct KindName {
    ServiceIdentifier::Kind kind;
    std::string_view name;
};
// Both directions search this table, so a new kind needs a row here: without one its name is
// refused and `to_value` leaves out the kind.
constexpr std::array<KindName, 2> kKindNames = {{
    {ServiceIdentifier::Kind::Domain, "domain"},
    {ServiceIdentifier::Kind::Url, "url"},
}};

// Null for a missing member and for one of another type alike; the pointer leads into `object` and
// must not outlive it.
const Json* string_member(const Json& object, std::string_view key) {
    const auto it = object.find(Json::string_t(key));
    return it != object.end() && it->is_string() ? &*it : nullptr;
}

} // namespace

Result<ServiceIdentifier> ServiceIdentifier::from_value(const Json& value) {
    if (!value.is_object()) {
        return std::unexpected(unavailable());
    }
    const auto* kind = string_member(value, kKindMember);
    const auto* text = string_member(value, kValueMember);
    if (kind == nullptr || text == nullptr) {
        return std::unexpected(unavailable());
    }
    const std::string_view kind_name = kind->get_ref<const Json::string_t&>();
    // Names match exactly, so "Domain" is refused.
    for (const auto& known : kKindNames) {
        if (known.name == kind_name) {
            const std::string_view content = text->get_ref<const Json::string_t&>();
            return ServiceIdentifier{known.kind, std::string(content)};
        }
    }
    return std::unexpected(unavailable());
}

Result<ServiceIdentifier> ServiceIdentifier::from_text(std::string_view text) {
    const auto value = parse_json(text, DuplicateKeys::Refuse);
    if (!value) {
        return std::unexpected(unavailable());
    }
    return from_value(*value);
}

Json ServiceIdentifier::to_value() const {
    Json value = Json::object();
    for (const auto& known : kKindNames) {
        if (known.kind == kind) {
            value[Json::string_t(kKindMember)] = Json::string_t(known.name);
        }
    }
    value[Json::string_t(kValueMember)] = Json::string_t(text.data(), text.size());
    return value;
}

} // namespace vesmar_core::autofill
