#pragma once
// The one XML parser of the spreadsheet code, shared by the safety pre-check and the reader so that both
// see a part the same way: expat without namespace processing (names stay as written, prefix and all),
// the encoding taken from a byte-order mark or the XML declaration, and a document type declaration
// stopping the parse before any of it is read, so no entity is ever defined, let alone expanded. The
// parser's buffers are wiped when it frees them: the parts hold readable passwords.

#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace vesmar_app::excel {

// The attributes of one tag, as name and value pairs in document order.
class Attributes {
public:
    explicit Attributes(const char** pairs) : pairs_(pairs) {}
    std::optional<std::string_view> find(std::string_view name) const;
    template <class F> void each(F&& visit) const {
        for (const char** p = pairs_; *p != nullptr; p += 2) {
            visit(std::string_view(p[0]), std::string_view(p[1]));
        }
    }

private:
    const char** pairs_;
};

// The part of a name after its namespace prefix and colon.
std::string_view local_name(std::string_view name);

// Receives the events of a part. A handler that answers a message stops the parse with it.
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual std::optional<std::string_view> start(std::string_view name, const Attributes& attributes);
    virtual std::optional<std::string_view> end(std::string_view name);
    virtual std::optional<std::string_view> text(std::string_view data);
};

enum class XmlFault {
    Malformed,         // the text is no well-formed XML
    Doctype,           // a document type declaration
    RepeatedAttribute, // one attribute name twice in a tag
    Stopped,           // the handler answered a message
};

struct XmlError {
    XmlFault fault;
    std::string_view message; // the handler's message, for Stopped
};

std::expected<void, XmlError> parse_xml(std::span<const std::uint8_t> part, XmlHandler& handler);

} // namespace vesmar_app::excel
