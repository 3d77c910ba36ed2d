#include "vesmar-core/src/items/entries.h"

#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/jpeg.h"
#include "vesmar-core/src/formats/utf16.h"
#include "vesmar-core/src/items/text_rules.h"
#include "vesmar-core/src/items/type_limits.h"

#include <optional>
#include <unordered_set>
#include <vector>

namespace vesmar_core {

// The table's own file is read as it stands by the page's tests and the spreadsheet tests as well.
const std::string_view type_limits = kTypeLimitsText;

namespace {

using Object = Json::object_t;
using IdSet = std::unordered_set<std::string_view>;

constexpr std::size_t kMaxDateTimeUnits = 40;
constexpr std::size_t kMaxLabelUnits = 80;
constexpr std::size_t kMaxValueUnits = 10000;

enum class TextRule { Any, NotBlank, DateTime };

struct TextMember {
    std::string_view key;
    std::size_t limit;
    TextRule rule;
};

// The required text members of an item, in the order they are checked.
constexpr TextMember kTextMembers[] = {
    {"title", 100, TextRule::NotBlank},
    {"username", 320, TextRule::Any},
    {"password", 1024, TextRule::Any},
    {"url", 2048, TextRule::Any},
    {"notes", 10000, TextRule::Any},
    {"createdAt", kMaxDateTimeUnits, TextRule::DateTime},
    {"updatedAt", kMaxDateTimeUnits, TextRule::DateTime},
};

// Where an item's checks put the members they accept. A list is checked first without copying anything:
// the count of accepted members tells whether its normal form would differ from it at all, which for the
// lists the page sends and the vault holds it never does. Only a list that would change is copied.
class Sink {
public:
    explicit Sink(Json* out) : out_(out) {}

    void put(std::string_view key, const Json& value) {
        ++members_;
        if (out_ != nullptr) {
            (*out_)[key] = value;
        }
    }

    // A member kept, but not as it stands (a picture's own foreign members are dropped).
    void reshaped() { reshaped_ = true; }

    bool copying() const { return out_ != nullptr; }

    // Whether the item's normal form is the item as given: every member kept, each as it stands.
    bool as_given(const Object& item) const { return !reshaped_ && members_ == item.size(); }

private:
    Json* out_;
    std::size_t members_ = 0;
    bool reshaped_ = false;
};

const Json* find(const Object& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

// The text of a string value of at most `limit` units, or nothing.
std::optional<std::string_view> text_within(const Json* value, std::size_t limit) {
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    const std::string_view text = value->get_ref<const Json::string_t&>();
    if (utf16_units(text) > limit) {
        return std::nullopt;
    }
    return text;
}

bool date_time_member(const Json* value) {
    const auto text = text_within(value, kMaxDateTimeUnits);
    return text && is_date_time(*text);
}

bool text_members(const Object& item, Sink& out) {
    for (const auto& member : kTextMembers) {
        const Json* value = find(item, member.key);
        const auto text = text_within(value, member.limit);
        if (!text || (member.rule == TextRule::NotBlank && is_white_space_only(*text)) ||
            (member.rule == TextRule::DateTime && !is_date_time(*text))) {
            return false;
        }
        out.put(member.key, *value);
    }
    return true;
}

bool typed_fields(const Object& item, const Json& table, Sink& out) {
    const Json* type = find(item, "type");
    const Json* fields = find(item, "fields");
    if (type == nullptr && fields == nullptr) {
        return true;
    }
    if (type == nullptr || !type->is_string() || fields == nullptr || !fields->is_object()) {
        return false;
    }
    const Json* limits = find(table.get_ref<const Object&>(), type->get_ref<const Json::string_t&>());
    if (limits == nullptr) {
        return false;
    }
    // The map keeps its keys in byte order, which is the order in which they are checked.
    for (const auto& [key, value] : fields->get_ref<const Object&>()) {
        const Json* limit = find(limits->get_ref<const Object&>(), key);
        if (limit == nullptr || !text_within(&value, plain_unsigned(*limit).value_or(0))) {
            return false;
        }
    }
    out.put("type", *type);
    out.put("fields", *fields);
    return true;
}

// An extra field holds exactly its four members or is refused, so the one accepted is its own normal form.
bool extra_field(const Json& field, IdSet& ids) {
    if (!field.is_object()) {
        return false;
    }
    const auto& object = field.get_ref<const Object&>();
    for (const auto& [key, value] : object) {
        if (key != "id" && key != "label" && key != "value" && key != "secret") {
            return false;
        }
    }
    const Json* id = find(object, "id");
    const Json* label = find(object, "label");
    const Json* value = find(object, "value");
    const Json* secret = find(object, "secret");
    if (id == nullptr || !id->is_string() || label == nullptr || !label->is_string() || value == nullptr ||
        !value->is_string() || secret == nullptr || !secret->is_boolean()) {
        return false;
    }
    const std::string_view id_text = id->get_ref<const Json::string_t&>();
    const std::string_view label_text = label->get_ref<const Json::string_t&>();
    return is_uuid_text(id_text) && ids.insert(id_text).second && !is_white_space_only(label_text) &&
           utf16_units(label_text) <= kMaxLabelUnits && text_within(value, kMaxValueUnits);
}

bool extra_fields(const Object& item, Sink& out) {
    const Json* list = find(item, "extraFields");
    if (list == nullptr) {
        return true;
    }
    if (!list->is_array() || list->size() > kMaxExtraFields) {
        return false;
    }
    IdSet ids;
    for (const auto& field : *list) {
        if (!extra_field(field, ids)) {
            return false;
        }
    }
    out.put("extraFields", *list);
    return true;
}

// The decoded picture is part of the vault's plaintext, so it does not outlive the check.
struct WipedBytes {
    std::vector<std::uint8_t> bytes;
    ~WipedBytes() { wipe(bytes.data(), bytes.size()); }
};

bool picture_matches(std::string_view data, std::uint64_t width, std::uint64_t height) {
    auto decoded = decode(data);
    if (!decoded) {
        return false;
    }
    const WipedBytes file{std::move(*decoded)};
    if (file.bytes.size() > kMaxPictureBytes) {
        return false;
    }
    const auto size = jpeg_dimensions(file.bytes);
    return size && size->first == width && size->second == height;
}

bool picture(const Object& item, Sink& out) {
    const Json* image = find(item, "image");
    if (image == nullptr || image->is_null()) {
        return true;
    }
    if (!image->is_object()) {
        return false;
    }
    const auto& object = image->get_ref<const Object&>();
    const Json* mime = find(object, "mime");
    const Json* data = find(object, "data");
    const Json* width = find(object, "width");
    const Json* height = find(object, "height");
    if (mime == nullptr || !mime->is_string() || data == nullptr || !data->is_string() || width == nullptr ||
        height == nullptr) {
        return false;
    }
    const auto w = plain_unsigned(*width);
    const auto h = plain_unsigned(*height);
    if (!w || !h) {
        return false;
    }
    const std::string_view data_text = data->get_ref<const Json::string_t&>();
    // Characters and bytes of the text part ways only outside ASCII, which base64 refuses anyway.
    if (mime->get_ref<const Json::string_t&>() != kPictureMime || data_text.size() > kMaxPictureText ||
        *w < 1 || *w > kMaxPictureSide || *h < 1 || *h > kMaxPictureSide ||
        !picture_matches(data_text, *w, *h)) {
        return false;
    }
    // Its four members are required, so only a picture with more is not its own normal form.
    if (object.size() == 4) {
        out.put("image", *image);
        return true;
    }
    out.reshaped();
    if (out.copying()) {
        Json copied = Json::object();
        copied["data"] = *data;
        copied["height"] = *height;
        copied["mime"] = *mime;
        copied["width"] = *width;
        out.put("image", copied);
    }
    return true;
}

// Checks one item, putting what it keeps into `out`; false when the item is refused.
bool item(const Json& value, const Json& table, IdSet& ids, Sink& out) {
    if (!value.is_object()) {
        return false;
    }
    const auto& object = value.get_ref<const Object&>();

    const Json* id = find(object, "id");
    if (id == nullptr || !id->is_string()) {
        return false;
    }
    const std::string_view id_text = id->get_ref<const Json::string_t&>();
    if (!is_uuid_text(id_text) || !ids.insert(id_text).second) {
        return false;
    }
    out.put("id", *id);

    if (!text_members(object, out)) {
        return false;
    }

    const Json* favorite = find(object, "favorite");
    if (favorite == nullptr || !favorite->is_boolean()) {
        return false;
    }
    out.put("favorite", *favorite);

    // Present with any value, null included: the mark of an item in the trash is a date or nothing.
    if (const Json* deleted = find(object, "deletedAt")) {
        if (!date_time_member(deleted)) {
            return false;
        }
        out.put("deletedAt", *deleted);
    }

    return typed_fields(object, table, out) && extra_fields(object, out) && picture(object, out);
}

enum class Verdict { Refused, AsGiven, Changed };

// Checks every item without copying: whether the list is refused, already in its normal form, or not.
Verdict check(const Json& entries, const Json& table) {
    if (!entries.is_array() || entries.size() > kMaxEntries) {
        return Verdict::Refused;
    }
    IdSet ids;
    bool as_given = true;
    for (const auto& element : entries) {
        Sink counted(nullptr);
        if (!item(element, table, ids, counted)) {
            return Verdict::Refused;
        }
        as_given = as_given && counted.as_given(element.get_ref<const Object&>());
    }
    return as_given ? Verdict::AsGiven : Verdict::Changed;
}

// The normal form of a list that check() accepted.
Json normalised(const Json& entries, const Json& table) {
    IdSet ids;
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(entries.size());
    for (const auto& element : entries) {
        Json copied = Json::object();
        Sink sink(&copied);
        item(element, table, ids, sink);
        out.push_back(std::move(copied));
    }
    return out;
}

} // namespace

Result<std::optional<Json>> normal_form(const Json& entries) {
    try {
        // Read once: every save and every unlock checks its list against it.
        static const auto table = parse_json(type_limits, DuplicateKeys::Refuse);
        if (!table) {
            return std::unexpected(err());
        }
        switch (check(entries, *table)) {
        case Verdict::Refused:
            return std::unexpected(err());
        case Verdict::AsGiven:
            return std::optional<Json>();
        case Verdict::Changed:
            return normalised(entries, *table);
        }
        return std::unexpected(err());
    } catch (const std::exception&) {
        // Only memory exhaustion can get here; the list is refused like any other that cannot be read.
        return std::unexpected(err());
    }
}

Result<Json> validate_entries(const Json& entries) {
    auto normal = normal_form(entries);
    if (!normal) {
        return std::unexpected(normal.error());
    }
    return *normal ? std::move(**normal) : entries;
}

Result<Json> validate_entries(Json&& entries) {
    auto normal = normal_form(entries);
    if (!normal) {
        return std::unexpected(normal.error());
    }
    return *normal ? std::move(**normal) : std::move(entries);
}

} // namespace vesmar_core
