/*
 * Judges a snapshot by building a finished item from a copy of its draft and passing that to the
 * core's entry rules. The size is checked first, then the item, then the id of the original. The
 * copy is thrown away, so the caller gets back the snapshot with its blanks still blank.
 */
#include "app/src/drafts/validate.h"

#include "app/src/messages/messages.h"
#include "vesmar-core/src/crypto/uuid.h"
#include "vesmar-core/src/items/entries.h"
#include "vesmar-core/src/items/text_rules.h"

#include <string_view>

namespace vesmar_app::drafts {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

namespace {

// These values exist only in the probe and are not stored with the draft.
constexpr std::string_view kProbeTime = "2026-01-01T00:00:00Z";
constexpr std::string_view kBlankTitle = "Concept";
constexpr std::string_view kBlankLabel = "Conceptveld";

bool blank_text(const Json& value) {
    if (!value.is_string()) {
        return false;
    }
    const auto& text = value.get_ref<const Json::string_t&>();
    return vesmar_core::is_white_space_only(std::string_view(text.data(), text.size()));
}

// The item as the editor would save it: an id and time stamps of its own, and the blanks that the
// editor still lets the user fill in made acceptable. The core's rules then judge everything else.
Result<Json> probe_of(const Json& snapshot) {
    Json probe = nullptr;
    if (snapshot.is_object()) {
        if (auto found = snapshot.find("draft"); found != snapshot.end()) {
            if (!found->is_object() && !found->is_null()) {
                return fail(messages::kDraftInvalid);
            }
            probe = *found;
        }
    }
    // A snapshot that is not an object, one without a draft and one with a null draft all end up
    // as an empty item here.
    if (probe.is_null()) {
        probe = Json::object();
    }
    const bool blank_title = probe.contains("title") && blank_text(probe.at("title"));
    probe["id"] = vesmar_core::crypto::random_uuid();
    probe["createdAt"] = kProbeTime;
    probe["updatedAt"] = kProbeTime;
    if (blank_title) {
        probe["title"] = kBlankTitle;
    }
    // Extra fields of an unexpected shape are passed over, not refused, so that the core's rules
    // give the verdict on them.
    if (auto extras = probe.find("extraFields"); extras != probe.end() && extras->is_array()) {
        for (auto& field : *extras) {
            if (field.is_object() && field.contains("label") && blank_text(field.at("label"))) {
                field["label"] = kBlankLabel;
            }
        }
    }
    return probe;
}

} // namespace

Result<Json> validate(const Json& snapshot) {
    auto text = vesmar_core::dump_compact(snapshot);
    if (!text) {
        return fail(messages::kDraftInvalid);
    }
    // The limit counts bytes of the text, picture included: 1,500,000 still passes.
    if (text->size() > kMaxSnapshotText) {
        return fail(messages::kDraftTooLarge);
    }
    auto probe = probe_of(snapshot);
    if (!probe) {
        return std::unexpected(probe.error());
    }
    Json entries = Json::array();
    entries.push_back(std::move(*probe));
    if (auto valid = vesmar_core::validate_entries(entries); !valid) {
        return std::unexpected(valid.error());
    }
    if (snapshot.is_object()) {
        // An `originalId` that is missing or not a string is let through; only a string must have
        // the form of a UUID.
        if (auto original = snapshot.find("originalId");
            original != snapshot.end() && original->is_string()) {
            const auto& id = original->get_ref<const Json::string_t&>();
            if (!vesmar_core::is_uuid_text(std::string_view(id.data(), id.size()))) {
                return fail(messages::kDraftInvalid);
            }
        }
    }
    return snapshot;
}

} // namespace vesmar_app::drafts
