/*
 * Turns envelopes into JSON text or a JSON tree and back, checks their values, and builds the text
 * that is authenticated with the ciphertext. Reading settles which members are present and their
 * types; whether the values are acceptable is decided separately by validate(). Because `data` can
 * be megabytes long, readers can view it in place or take it straight from the parsed text, and
 * writers leave its place to a callback. Compact and pretty text keep the written member order,
 * the dumped value uses byte order, and the version-6 authenticated text has an order of its own.
 */
#include "vesmar-core/src/formats/envelope.h"

#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/kdf.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/byte_scan.h"
#include "vesmar-core/src/formats/json_writer.h"
#include "vesmar-core/src/formats/record_reader.h"

#include <array>
#include <new>

namespace vesmar_core {
namespace {

// read_envelope picks members by their position here, so m[4] is `data` and m[6] is
// `passwordWrap`. The required ones must stay in front, because the first kRequiredMembers are
// used without a null check.
constexpr std::array<std::string_view, 7> kMembers = {"format", "version",  "kdf",         "cipher",
                                                      "data",   "recovery", "passwordWrap"};
constexpr std::size_t kRequiredMembers = 5;

// A wrap's `data` holds the encrypted key followed by its tag, so its decoded size is fixed.
constexpr std::size_t kWrappedKeyBytes = crypto::kKeySize + crypto::kTagSize;

// Moves a successful result into `out`, or passes its error on and leaves `out` as it was. This
// lets read_envelope chain steps of different types through one status.
template <class T> Described<void> assign(Described<T> result, T& out) {
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    out = std::move(*result);
    return {};
}

// A null `value` means the member is absent, which is a success that clears `out`. A member that
// is present must be readable, or its error is passed on.
template <class T>
Described<void> assign_optional(const Json* value, Described<T> (*read)(const Json&), std::optional<T>& out) {
    if (value == nullptr) {
        out.reset();
        return {};
    }
    auto record = read(*value);
    if (!record) {
        return std::unexpected(std::move(record.error()));
    }
    out = std::move(*record);
    return {};
}

// An empty optional equals no number, so text that is not canonical fails even when `bytes` is
// zero.
bool decodes_to(std::string_view text, std::size_t bytes) {
    return canonical_base64_length(text) == bytes;
}

// The envelope's members in written order; an absent wrap is left out. Everything but the text of
// `data` goes into `out`; `write_data` writes that text (megabytes) wherever its caller wants it.
template <class WriteData>
void write_envelope(std::string& out, const Envelope& envelope, Layout layout, WriteData&& write_data) {
    ObjectWriter writer(out, layout, 0);
    // The pretty form needs the level at which the record stands to indent it; the compact form
    // has no indentation to carry over.
    const auto nested = [&](std::string_view key, const auto& record) {
        writer.key(key);
        if (layout == Layout::Pretty) {
            write_pretty(out, record, writer.nested_level());
        } else {
            write_compact(out, record);
        }
    };
    writer.member("format", std::string_view(envelope.format));
    writer.member("version", std::uint64_t{envelope.version});
    nested("kdf", envelope.kdf);
    nested("cipher", envelope.cipher);
    writer.key("data");
    // At this point `out` ends where the value of `data` belongs. The callback may append the
    // value there, or move the text so far elsewhere and empty `out`; the remaining members are
    // then appended to whatever it left.
    write_data();
    if (envelope.recovery) {
        nested("recovery", *envelope.recovery);
    }
    if (envelope.password_wrap) {
        nested("passwordWrap", *envelope.password_wrap);
    }
    writer.end();
}

std::string envelope_text(const Envelope& envelope, Layout layout) {
    std::string out;
    // `data` is nearly all of it; growing the text step by step would copy megabytes several times.
    out.reserve(envelope.data.size() + 1024);
    write_envelope(out, envelope, layout, [&] { append_json_string(out, envelope.data); });
    return out;
}

// The header every version authenticates; the version-6 form continues it with both wraps.
void write_aad_header(ObjectWriter& writer, std::string& out, const Envelope& envelope) {
    writer.member("format", std::string_view(envelope.format));
    writer.member("version", std::uint64_t{envelope.version});
    writer.key("kdf");
    write_compact(out, envelope.kdf);
    writer.key("cipher");
    // Only the cipher's name goes in here, unlike the envelope's own forms, which write the whole
    // cipher record.
    ObjectWriter cipher(out, Layout::Compact, 0);
    cipher.member("name", std::string_view(envelope.cipher.name));
    cipher.end();
}

// The generic value's members, all but `data`.
Json members_but_data(const Envelope& envelope) {
    Json value = Json::object();
    value["format"] = Json::string_t(envelope.format);
    value["version"] = std::uint64_t{envelope.version};
    value["kdf"] = to_value(envelope.kdf);
    value["cipher"] = to_value(envelope.cipher);
    if (envelope.recovery) {
        value["recovery"] = to_value(*envelope.recovery);
    }
    if (envelope.password_wrap) {
        value["passwordWrap"] = to_value(*envelope.password_wrap);
    }
    return value;
}

// Runs `build` on an empty string and turns running out of memory into the ordinary error, so
// callers have one kind of failure to handle.
template <class Build> Result<std::string> build_aad(Build&& build) {
    try {
        std::string out;
        build(out);
        return out;
    } catch (const std::bad_alloc&) {
        return std::unexpected(err());
    }
}

// `from_value`, or with `data_in_place` given, the same reading with `data` viewed there, not copied.
Described<Envelope> read_envelope(const Json& value, std::string_view* data_in_place) {
    auto members = record_reader::members(value, "Envelope", kMembers, kRequiredMembers);
    if (!members) {
        return std::unexpected(std::move(members.error()));
    }
    const auto& m = *members;
    Envelope envelope;
    // g++ 12's std::expected has no and_then: each step runs only while the previous ones succeeded.
    Described<void> status = assign(record_reader::text(*m[0]), envelope.format);
    if (status) {
        // The bound of 255 makes the cast to eight bits lossless. It is not the list of supported
        // versions: 200 is read here and refused later by validate_all_but_data.
        auto version = record_reader::unsigned_up_to(*m[1], 255, "u8");
        if (version) {
            envelope.version = static_cast<std::uint8_t>(*version);
        } else {
            status = std::unexpected(std::move(version.error()));
        }
    }
    if (status) {
        status = assign(read_kdf(*m[2]), envelope.kdf);
    }
    if (status) {
        status = assign(read_cipher(*m[3]), envelope.cipher);
    }
    // The view points into `value`, and envelope.data stays empty. A `data` that is not a string
    // takes the branch below even for in-place reading, so that both ways of reading report the
    // same error.
    if (status && data_in_place != nullptr && m[4]->is_string()) {
        *data_in_place = m[4]->get_ref<const Json::string_t&>();
    } else if (status) {
        status = assign(record_reader::text(*m[4]), envelope.data);
    }
    if (status) {
        status = assign_optional(m[5], &read_recovery_wrap, envelope.recovery);
    }
    if (status) {
        status = assign_optional(m[6], &read_password_wrap, envelope.password_wrap);
    }
    if (!status) {
        return std::unexpected(std::move(status.error()));
    }
    return envelope;
}

} // namespace

Described<Envelope> Envelope::from_value(const Json& value) {
    return read_envelope(value, nullptr);
}

// The result's `data` is a view into `value`, so `value` must outlive it and stay unchanged while
// it is used.
Described<EnvelopeInPlace> Envelope::in_place(const Json& value) {
    EnvelopeInPlace read;
    auto header = read_envelope(value, &read.data);
    if (!header) {
        return std::unexpected(std::move(header.error()));
    }
    read.header = std::move(*header);
    return read;
}

// header.data is empty after in_place and plays no part here; comparing the headers as whole
// envelopes would set that empty text against the real one.
bool EnvelopeInPlace::same_as(const Envelope& other) const {
    // Every member but `data` compared as the envelope compares them, then `data` where it stands.
    return header.format == other.format && header.version == other.version && header.kdf == other.kdf &&
           header.cipher == other.cipher && header.recovery == other.recovery &&
           header.password_wrap == other.password_wrap && data == other.data;
}

// Makes an envelope that owns its `data` and so no longer depends on the JSON value it was read
// from.
Envelope EnvelopeInPlace::whole() const {
    Envelope envelope = header;
    envelope.data.assign(data);
    return envelope;
}

Described<Envelope> Envelope::from_text(std::string_view text) {
    // `data` is nearly the whole text: it is copied once, from the text straight into the envelope.
    static constexpr std::array<std::string_view, 1> kDataPath = {"data"};
    // The parser hands the text of the top-level `data` member to this object. If it took none,
    // the envelope keeps whatever from_value read from the tree.
    TakenMember data(kDataPath);
    auto value = parse_json(text, DuplicateKeys::Refuse, data);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    // The other members are read first, and the taken text is copied only once they have
    // succeeded, so a malformed envelope does not cost a copy of megabytes.
    auto envelope = from_value(*value);
    if (envelope && data.taken) {
        envelope->data.assign(data.text);
    }
    return envelope;
}

// JSON null is a success holding no envelope, which callers can tell apart from the error for a
// malformed one.
Described<std::optional<Envelope>> Envelope::optional_from_value(const Json& value) {
    if (value.is_null()) {
        return std::optional<Envelope>();
    }
    auto envelope = from_value(value);
    if (!envelope) {
        return std::unexpected(std::move(envelope.error()));
    }
    return std::optional<Envelope>(std::move(*envelope));
}

std::string Envelope::compact() const {
    return envelope_text(*this, Layout::Compact);
}

void Envelope::append_compact(SecureString& out) const {
    // `data` is nearly all of it: room for the whole is made once, not step by step.
    out.reserve(out.size() + data.size() + 1024);
    // `framing` carries only the small text around `data`. The callback flushes the part before it
    // and clears the string, then `data` goes directly into `out`, and the last append adds what
    // follows, closing brace included.
    std::string framing;
    write_envelope(framing, *this, Layout::Compact, [&] {
        out.append(framing.data(), framing.size());
        framing.clear();
        append_json_string(out, data);
    });
    out.append(framing.data(), framing.size());
}

// Splits the compact form so that `before`, the raw `data` and `after` joined together give the
// same text as compact(). That holds only if `data` needs no escaping; otherwise the answer is
// false and neither string has been touched.
bool Envelope::append_compact_around_data(SecureString& before, SecureString& after) const {
    const std::string_view text = data;
    std::size_t plain = byte_scan::json_plain_prefix(text, false);
    // The fast scan stops at whole words, so this loop settles the rest: for 20 plain bytes it
    // starts at 16 and takes four steps. The cast to unsigned keeps bytes from 0x80 up from
    // looking like control characters.
    while (plain < text.size() && static_cast<unsigned char>(text[plain]) >= 0x20 && text[plain] != '"' &&
           text[plain] != '\\') {
        ++plain;
    }
    if (plain != text.size()) {
        return false;
    }
    std::string framing;
    write_envelope(framing, *this, Layout::Compact, [&] {
        before.append(framing.data(), framing.size());
        before += '"';
        // The opening quote has gone into `before`. The closing one starts the fresh framing, so
        // `after` begins with it and goes on with any wraps and the closing brace.
        framing.clear();
        framing.push_back('"');
    });
    after.append(framing.data(), framing.size());
    return true;
}

std::string Envelope::pretty() const {
    return envelope_text(*this, Layout::Pretty);
}

Json Envelope::to_value() const {
    Json value = members_but_data(*this);
    value["data"] = Json::string_t(data);
    return value;
}

bool Envelope::append_value_compact(SecureString& out) const {
    // "cipher" and "data" come first in byte order; everything after them is small and goes through
    // a tree of its own.
    Json rest = members_but_data(*this);
    // The cipher is written by hand ahead of `data`, so leaving it in the rest would give the
    // object that key twice.
    rest.erase("cipher");
    const auto cipher_text = dump_compact(vesmar_core::to_value(cipher));
    const auto rest_text = dump_compact(rest);
    // Everything that can be refused is checked before the first append, so a false answer leaves
    // `out` unchanged.
    if (!cipher_text || !rest_text || !valid_utf8(data)) {
        return false;
    }
    static constexpr std::string_view kCipherKey = "{\"cipher\":";
    static constexpr std::string_view kDataKey = ",\"data\":";
    // The 2 is for the quotes around `data`. Characters that need escaping would take more room,
    // and the string then simply grows.
    out.reserve(out.size() + kCipherKey.size() + cipher_text->size() + kDataKey.size() + data.size() + 2 +
                rest_text->size());
    out += kCipherKey;
    out += *cipher_text;
    out += kDataKey;
    append_json_string(out, data);
    // The rest's members follow those two in the same object: its opening brace becomes a comma.
    out += ',';
    // Copies from index 1 on, which drops the brace: {"format":... follows the comma as
    // "format":... and brings the object's closing brace with it. The rest always holds `format`,
    // `kdf` and `version`, so the comma never stands before an empty object.
    out.append(*rest_text, 1);
    return true;
}

Status Envelope::validate() const {
    if (auto valid = validate_all_but_data(); !valid) {
        return valid;
    }
    // Text that is not canonical counts as zero bytes and fails together with text too short to
    // hold a tag. Exactly kTagSize bytes pass: that is a tag with no ciphertext before it.
    if (canonical_base64_length(data).value_or(0) < crypto::kTagSize) { // 9
        return std::unexpected(err());
    }
    return {};
}

// Judges the header alone, so it also suits the header of an envelope read in place, whose empty
// `data` would fail validate().
Status Envelope::validate_all_but_data() const {
    // Every failure answers the same message, so the scan of `data`, which may be 24 MB of text, can come
    // after the cheap checks whatever their place in the list.
    const bool valid = format == kEnvelopeFormat &&                                   // 1
                       version >= 1 && version <= 6 &&                                // 2
                       kdf.name == kKdfName &&                                        // 3
                       kdf.hash == kKdfHash &&                                        // 4
                       kdf.iterations == kKdfIterations &&                            // 5
                       cipher.name == kCipherName &&                                  // 6
                       decodes_to(kdf.salt, kSaltSize) &&                             // 7
                       decodes_to(cipher.iv, crypto::kNonceSize) &&                   // 8
                       (version >= 5 || (!recovery && !password_wrap)) &&             // 10
                       (version != 6 || password_wrap.has_value()) &&                 // 11
                       (!recovery || (decodes_to(recovery->iv, crypto::kNonceSize) && // 12
                                      decodes_to(recovery->data, kWrappedKeyBytes))) &&
                       (!password_wrap || (decodes_to(password_wrap->salt, kSaltSize) && // 13
                                           decodes_to(password_wrap->iv, crypto::kNonceSize) &&
                                           decodes_to(password_wrap->data, kWrappedKeyBytes)));
    if (!valid) {
        return std::unexpected(err());
    }
    return {};
}

// The version picks the form: 6 also covers the wraps, and any other value gives the header alone.
// The version is not validated here.
Result<std::string> Envelope::aad() const {
    if (version == 6) {
        return credentials::aad(*this);
    }
    return build_aad([&](std::string& out) {
        ObjectWriter writer(out, Layout::Compact, 0);
        write_aad_header(writer, out, *this);
        writer.end();
    });
}

namespace credentials {

// Sealing and opening must produce the same bytes, so a change to member order, spacing or the
// handling of absent wraps would stop existing version-6 envelopes from opening. The function does
// not look at the version itself; Envelope::aad makes that choice.
Result<std::string> aad(const Envelope& envelope) {
    return build_aad([&](std::string& out) {
        ObjectWriter writer(out, Layout::Compact, 0);
        write_aad_header(writer, out, envelope);
        // passwordWrap before recovery, and null for an absent wrap: unlike the envelope's own forms.
        if (envelope.password_wrap) {
            writer.key("passwordWrap");
            write_compact(out, *envelope.password_wrap);
        } else {
            writer.null_member("passwordWrap");
        }
        if (envelope.recovery) {
            writer.key("recovery");
            write_compact(out, *envelope.recovery);
        } else {
            writer.null_member("recovery");
        }
        writer.end();
    });
}

} // namespace credentials
} // namespace vesmar_core
