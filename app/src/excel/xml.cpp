#include "app/src/excel/xml.h"

#include "vesmar-core/src/crypto/wiping_alloc.h"

#include <cstdlib>
#include <cstring>
#include <expat.h>
#include <limits>
#include <memory>

namespace vesmar_app::excel {
namespace {

const XML_Memory_Handling_Suite kWipingMemory = {vesmar_core::wiping_malloc, vesmar_core::wiping_realloc,
                                                 vesmar_core::wiping_free};

struct Run {
    XML_Parser parser;
    XmlHandler& handler;
    bool doctype = false;
    std::optional<std::string_view> stopped;

    void answer(std::optional<std::string_view> message) {
        if (message && !stopped) {
            stopped = message;
            XML_StopParser(parser, XML_FALSE);
        }
    }
};

void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* run = static_cast<Run*>(data);
    run->answer(run->handler.start(name, Attributes(attributes)));
}

void on_end(void* data, const XML_Char* name) {
    auto* run = static_cast<Run*>(data);
    run->answer(run->handler.end(name));
}

void on_text(void* data, const XML_Char* text, int length) {
    auto* run = static_cast<Run*>(data);
    run->answer(run->handler.text(std::string_view(text, static_cast<std::size_t>(length))));
}

// Called at "<!DOCTYPE", before its internal subset: nothing of it is read.
void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* run = static_cast<Run*>(data);
    run->doctype = true;
    XML_StopParser(run->parser, XML_FALSE);
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

} // namespace

std::optional<std::string_view> Attributes::find(std::string_view name) const {
    for (const char** p = pairs_; *p != nullptr; p += 2) {
        if (name == p[0]) {
            return std::string_view(p[1]);
        }
    }
    return std::nullopt;
}

std::string_view local_name(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::optional<std::string_view> XmlHandler::start(std::string_view, const Attributes&) {
    return std::nullopt;
}
std::optional<std::string_view> XmlHandler::end(std::string_view) {
    return std::nullopt;
}
std::optional<std::string_view> XmlHandler::text(std::string_view) {
    return std::nullopt;
}

std::expected<void, XmlError> parse_xml(std::span<const std::uint8_t> part, XmlHandler& handler) {
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(
        XML_ParserCreate_MM(nullptr, &kWipingMemory, nullptr));
    if (!parser) {
        return std::unexpected(XmlError{XmlFault::Malformed, {}});
    }
    Run run{parser.get(), handler, false, std::nullopt};
    XML_SetUserData(parser.get(), &run);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // expat takes lengths as int: a part is fed in slices.
    constexpr std::size_t kSlice = 1 << 20;
    std::size_t at = 0;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t size = part.size() - at < kSlice ? part.size() - at : kSlice;
        const bool last = at + size == part.size();
        status = XML_Parse(parser.get(), reinterpret_cast<const char*>(part.data() + at),
                           static_cast<int>(size), last ? XML_TRUE : XML_FALSE);
        at += size;
    } while (status == XML_STATUS_OK && at < part.size());
    if (run.doctype) {
        return std::unexpected(XmlError{XmlFault::Doctype, {}});
    }
    if (run.stopped) {
        return std::unexpected(XmlError{XmlFault::Stopped, *run.stopped});
    }
    if (status != XML_STATUS_OK) {
        const bool repeated = XML_GetErrorCode(parser.get()) == XML_ERROR_DUPLICATE_ATTRIBUTE;
        return std::unexpected(XmlError{repeated ? XmlFault::RepeatedAttribute : XmlFault::Malformed, {}});
    }
    return {};
}

} // namespace vesmar_app::excel
