/*
 * Converts four small records between structs and JSON: from a generic value, to compact or
 * indented text, and to a generic value. The public functions only pick the record type and
 * layout; three templates do the work by walking the member list that `fields` gives. The field's
 * type chooses the conversion, by overload when reading and by a compile-time branch when writing,
 * for strings and 32-bit unsigned numbers. A reader answers a whole record or an error, never a
 * half-filled one.
 */
#include "vesmar-core/src/formats/records.h"

#include "vesmar-core/src/formats/json_writer.h"
#include "vesmar-core/src/formats/record_reader.h"

#include <array>
#include <concepts>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesmar_core {
namespace {

// Each record lists its members once, in written order; readers and all three writers walk this list,
// so the key order cannot drift between them. `Self` is the record, const or not.
template <class Self>
requires std::same_as<std::remove_const_t<Self>, Kdf>
constexpr auto fields(Self& r) {
    // The pairs hold pointers into `r`, so the list is valid only while the record lives. For a
    // const record they point to const, which lets the writers share it. Reordering the pairs
    // changes the written bytes and the meaning of array input.
    return std::tuple{std::pair{std::string_view("name"), &r.name},
                      std::pair{std::string_view("hash"), &r.hash},
                      std::pair{std::string_view("iterations"), &r.iterations},
                      std::pair{std::string_view("salt"), &r.salt}};
}
template <class Self>
requires std::same_as<std::remove_const_t<Self>, Cipher>
constexpr auto fields(Self& r) {
    return std::tuple{std::pair{std::string_view("name"), &r.name}, std::pair{std::string_view("iv"), &r.iv}};
}
template <class Self>
requires std::same_as<std::remove_const_t<Self>, PasswordWrap>
constexpr auto fields(Self& r) {
    return std::tuple{std::pair{std::string_view("salt"), &r.salt}, std::pair{std::string_view("iv"), &r.iv},
                      std::pair{std::string_view("data"), &r.data}};
}
template <class Self>
requires std::same_as<std::remove_const_t<Self>, RecoveryWrap>
constexpr auto fields(Self& r) {
    return std::tuple{std::pair{std::string_view("iv"), &r.iv}, std::pair{std::string_view("data"), &r.data}};
}

template <class Record, class Visit> void for_each_field(Record& record, Visit&& visit) {
    // The comma fold runs the visits left to right, in list order, and has no early stop.
    std::apply([&](auto... field) { (visit(field.first, *field.second), ...); }, fields(record));
}

Described<void> read_field(const Json& value, std::string& out) {
    auto text = record_reader::text(value);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    out = std::move(*text);
    return {};
}

Described<void> read_field(const Json& value, std::uint32_t& out) {
    auto number = record_reader::unsigned_up_to(value, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!number) {
        return std::unexpected(std::move(number.error()));
    }
    // The bound passed above makes this cast lossless.
    out = static_cast<std::uint32_t>(*number);
    return {};
}

template <class Record> Described<Record> read_record(const Json& value, std::string_view name) {
    Record record;
    std::vector<std::string_view> keys;
    for_each_field(record, [&](std::string_view key, auto&) { keys.push_back(key); });
    // Passing all keys as required means that no answered pointer is null, which the dereference
    // below relies on. An optional field would need a null check there.
    auto members = record_reader::members(value, name, keys, keys.size());
    if (!members) {
        return std::unexpected(std::move(members.error()));
    }
    std::size_t index = 0;
    Described<void> status;
    for_each_field(record, [&](std::string_view, auto& field) {
        // After the first failure the remaining visits do nothing, so the error kept is that of
        // the first bad field in list order.
        if (status) {
            status = read_field(*(*members)[index++], field);
        }
    });
    if (!status) {
        return std::unexpected(std::move(status.error()));
    }
    return record;
}

template <class Record> void write_record(std::string& out, const Record& record, Layout layout, int level) {
    ObjectWriter writer(out, layout, level);
    for_each_field(record, [&](std::string_view key, const auto& field) {
        // The branch has to be chosen at compile time: the number form would not compile for a
        // string field, nor the string form for a number.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, std::uint32_t>) {
            writer.member(key, std::uint64_t{field});
        } else {
            writer.member(key, std::string_view(field));
        }
    });
    writer.end();
}

template <class Record> Json record_value(const Record& record) {
    Json value = Json::object();
    for_each_field(record, [&](std::string_view key, const auto& field) {
        Json::string_t json_key(key);
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, std::uint32_t>) {
            // Unsigned, so that a reader of this value sees the plain integer it would see in text.
            value[json_key] = std::uint64_t{field};
        } else {
            value[json_key] = Json::string_t(field);
        }
    });
    return value;
}

} // namespace

Described<Kdf> read_kdf(const Json& value) {
    return read_record<Kdf>(value, "Kdf");
}
Described<Cipher> read_cipher(const Json& value) {
    return read_record<Cipher>(value, "Cipher");
}
Described<PasswordWrap> read_password_wrap(const Json& value) {
    return read_record<PasswordWrap>(value, "PasswordWrap");
}
Described<RecoveryWrap> read_recovery_wrap(const Json& value) {
    return read_record<RecoveryWrap>(value, "RecoveryWrap");
}

void write_compact(std::string& out, const Kdf& kdf) {
    // The compact layout never indents, so the level has no effect.
    write_record(out, kdf, Layout::Compact, 0);
}
void write_compact(std::string& out, const Cipher& cipher) {
    write_record(out, cipher, Layout::Compact, 0);
}
void write_compact(std::string& out, const PasswordWrap& wrap) {
    write_record(out, wrap, Layout::Compact, 0);
}
void write_compact(std::string& out, const RecoveryWrap& wrap) {
    write_record(out, wrap, Layout::Compact, 0);
}

void write_pretty(std::string& out, const Kdf& kdf, int level) {
    // At level 1 the members are indented by 4 spaces and the closing brace by 2. The opening
    // brace gets no indentation, as it continues the line the caller has started.
    write_record(out, kdf, Layout::Pretty, level);
}
void write_pretty(std::string& out, const Cipher& cipher, int level) {
    write_record(out, cipher, Layout::Pretty, level);
}
void write_pretty(std::string& out, const PasswordWrap& wrap, int level) {
    write_record(out, wrap, Layout::Pretty, level);
}
void write_pretty(std::string& out, const RecoveryWrap& wrap, int level) {
    write_record(out, wrap, Layout::Pretty, level);
}

Json to_value(const Kdf& kdf) {
    // The tree sorts its keys, so a Kdf dumped from it reads hash, iterations, name, salt, while
    // `write_compact` gives name, hash, iterations, salt. The two texts are not interchangeable
    // where bytes are compared.
    return record_value(kdf);
}
Json to_value(const Cipher& cipher) {
    return record_value(cipher);
}
Json to_value(const PasswordWrap& wrap) {
    return record_value(wrap);
}
Json to_value(const RecoveryWrap& wrap) {
    return record_value(wrap);
}

} // namespace vesmar_core
