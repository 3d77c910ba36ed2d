#pragma once
// The one XML parser of the spreadsheet code, shared by the safety pre-check and the reader so that both
// see a part the same way. It is a pull parser of our own rather than a general XML library, for two
// reasons: the pre-check lets through what a pull parser lets through (a part without elements, an
// entity it does not know, elements after the first root, a repeated attribute outside a worksheet),
// where such a library refuses the whole part; and such a library keeps a copy of every distinct element
// and attribute name for the whole document, ten times the bytes of a part made of nothing else. This
// parser copies nothing but the text it decodes for the reader.
//
// What it holds every part to: its encoding from a byte-order mark or the first bytes (UTF-8, UTF-16 in
// either order), or from the declaration of ISO-8859-1, else bytes in which markup is ASCII; comments,
// character data sections, processing instructions and tags closed; every end tag matching the open element;
// a document type declaration ending the parse before any of it is read, so no entity is ever defined, let
// alone expanded. Names end where XML ends them, at the first character that cannot stand in a name, so that
// no character XML refuses in a tag ever makes a name of its own: `<f\x0c>` and `<f/ >` are the element f
// followed by text that is no attribute. Elements nest as deep as a part goes; the parser keeps four bytes
// for each open element, and each takes at least three bytes of the part ("<a>").

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_app::excel {

// The attributes of one tag as written: the text after the tag's name.
class Attributes {
public:
    explicit Attributes(std::string_view text) : text_(text) {}

    // Checks each attribute as a strict XML reader does (a name followed by "=" and a value in matching
    // quotes, white space before each name and nothing else between them, no name given twice) and passes the
    // well-formed ones, name and raw value, to `visit` in document order, until one is malformed or `visit`
    // answers false. False when a malformed attribute stopped the walk.
    template <class F> bool each_checked(F&& visit) const {
        if (text_.empty()) {
            return true;
        }
        const char* repeated = first_repeat();
        std::string_view rest = text_;
        std::string_view name, value;
        for (;;) {
            const auto next = next_attribute(rest, name, value);
            if (next == Next::End) {
                return true;
            }
            if (next == Next::Malformed || name.data() == repeated) {
                return false;
            }
            if (!visit(name, value)) {
                return true;
            }
        }
    }

    // The value of the first attribute named `name`, its references decoded and its white space
    // normalised as XML reads an attribute value; nothing when there is none. For a tag whose
    // attributes are well-formed (the parser checks them before the reader sees them).
    std::optional<std::string> find(std::string_view name) const;

    // Every attribute, name and decoded value, in document order.
    template <class F> void each(F&& visit) const {
        std::string_view rest = text_;
        std::string_view name, value;
        while (next_attribute(rest, name, value) == Next::Attribute) {
            visit(name, decode_value(value));
        }
    }

    // Whether every attribute is well-formed, repeated names aside.
    bool well_formed() const;

private:
    enum class Next { Attribute, End, Malformed };
    static Next next_attribute(std::string_view& rest, std::string_view& name, std::string_view& value);
    static std::string decode_value(std::string_view raw);
    // Where the first attribute whose name an earlier one already had starts, or null.
    const char* first_repeat() const;

    std::string_view text_;
};

// The length in bytes of the name at the start of `text`: the characters XML allows in a name, up to
// the first it does not (white space, "/", "=", ">", a control character, a byte that is not UTF-8).
std::size_t name_length(std::string_view text);

// The part of a name after its namespace prefix and colon.
std::string_view local_name(std::string_view name);

// Receives the events of a part. A handler that answers a message stops the parse with it.
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    // A start tag, or an empty-element tag (which is followed by its end at once).
    virtual std::optional<std::string_view> start(std::string_view name, const Attributes& attributes);
    virtual std::optional<std::string_view> end(std::string_view name);
    // Character data inside the elements, possibly in several pieces; only when the part is read.
    virtual std::optional<std::string_view> text(std::string_view data);
};

enum class XmlMode {
    // The pre-check: structure only. No text is decoded and no attribute is looked at unless the
    // handler asks; the bytes need not be valid UTF-8, though a name ends at a byte that is not.
    Scan,
    // The reader: the part must be valid UTF-8 (after decoding UTF-16 or a declared ISO-8859-1), every
    // tag's attributes well-formed and every element closed; text comes with its references decoded and
    // its line ends normalised. A reference that names no character, or an entity that no document type
    // could define here (such as &nbsp;), stays as written.
    Read,
};

enum class XmlFault {
    Malformed, // the text breaks one of the rules above
    Doctype,   // a document type declaration
    Stopped,   // the handler answered a message
};

struct XmlError {
    XmlFault fault;
    std::string_view message; // the handler's message, for Stopped
};

std::expected<void, XmlError> parse_xml(std::span<const std::uint8_t> part, XmlHandler& handler,
                                        XmlMode mode);

} // namespace vesmar_app::excel
