/*
 * Reads JSON text into a tree under stricter rules than the library's own, and writes values and
 * strings back as JSON. Parsing is event-driven: the library reports each token to a handler,
 * which applies its checks and passes the token on to the tree builder. A handler call that
 * answers false stops the parse, and the reason it stored becomes the failure text. Library
 * exceptions are caught in both directions and turned into failed results.
 */
#include "vesmar-core/src/json.h"

#include <set>
#include <string>

namespace vesmar_core {
namespace {

using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// Builds the tree with nlohmann's own builder and adds the checks it does not make: depth and, when
// asked, repeated keys within one object.
class StrictSax {
public:
    StrictSax(Json& result, DuplicateKeys duplicates) : builder_(result, /*allow_exceptions=*/false),
                                                        duplicates_(duplicates) {}

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    // nlohmann also instantiates its binary readers here, which hand over the number's text as a plain
    // std::string; the tree keeps only the value, so the text's type does not matter.
    template <class Text>
    bool number_float(Json::number_float_t value, const Text&) {
        return builder_.number_float(value, Json::string_t{});
    }
    bool string(Json::string_t& value) { return builder_.string(value); }
    bool binary(Json::binary_t& value) { return builder_.binary(value); }

    bool start_object(std::size_t size) {
        if (!enter()) {
            return false;
        }
        // A set is pushed even when duplicates are allowed, so that the pop in `end_object` always
        // has one to remove.
        keys_.emplace_back();
        return builder_.start_object(size);
    }
    bool key(Json::string_t& value) {
        if (duplicates_ == DuplicateKeys::Refuse && !keys_.back().insert(value).second) {
            error_ = "duplicate field `" + std::string(value.data(), value.size()) + "`";
            return false;
        }
        return builder_.key(value);
    }
    bool end_object() {
        keys_.pop_back();
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) {
        if (!enter()) {
            return false;
        }
        return builder_.start_array(size);
    }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = ex.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool enter() {
        // Counted before comparing, so exactly `kMaxJsonDepth` nested levels are accepted and the
        // next one fails.
        if (++depth_ > kMaxJsonDepth) {
            error_ = "recursion limit exceeded";
            return false;
        }
        return true;
    }

    DomBuilder builder_;
    DuplicateKeys duplicates_;
    // Open objects and arrays together; siblings do not add up, so [[],[]] reaches 2.
    std::size_t depth_ = 0;
    std::vector<std::set<Json::string_t>> keys_;
    std::string error_;
};

} // namespace

Result<Json> parse_json(std::string_view text, DuplicateKeys duplicates) {
    // The library skips a leading byte-order mark silently, so it has to be refused before
    // parsing.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return fail("byte-order mark before JSON value");
    }
    // Declared before the handler, whose builder fills it by reference.
    Json result;
    StrictSax sax(result, duplicates);
    bool ok = false;
    try {
        // Strict mode refuses anything but white space after the value, and comments are errors.
        ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false);
    } catch (const std::exception& ex) {
        return fail(ex.what());
    }
    if (!ok) {
        // The fallback text covers a stop for which the handler stored no reason.
        return fail(sax.error().empty() ? "invalid JSON" : sax.error());
    }
    return result;
}

Result<SecureString> dump_compact(const Json& value) {
    // `dump` throws on a string that is not valid UTF-8, which becomes an ordinary failure here.
    try {
        return value.dump();
    } catch (const std::exception& ex) {
        return fail(ex.what());
    }
}

namespace {

template <class Text>
void append_escaped(Text& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // Runs that need no escape are copied whole: an envelope's `data` is megabytes of such characters.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        // Compared as an unsigned byte, so the bytes of multi-byte characters are copied unchanged
        // even where `char` is signed.
        if (byte >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        // The pending run goes out before the escape to keep the order. For a"b, the a is written
        // at i = 1, `run` becomes 2, and the b follows after the loop.
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

} // namespace

void append_json_string(SecureString& out, std::string_view text) { append_escaped(out, text); }
void append_json_string(std::string& out, std::string_view text) { append_escaped(out, text); }

std::optional<std::uint64_t> plain_unsigned(const Json& value) {
    // The test is on the stored number kind, not the value: parsed 1 qualifies, while 1.0 and -1
    // give nothing.
    if (!value.is_number_unsigned()) {
        return std::nullopt;
    }
    return value.get<std::uint64_t>();
}

} // namespace vesmar_core
