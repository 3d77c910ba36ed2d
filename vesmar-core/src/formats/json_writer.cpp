/*
 * Builds JSON text straight into the caller's string. The constructor writes the opening brace,
 * members go through `key` for their comma, line break and name, and `end` must be called once
 * after the last member, as nothing else closes the object. Repeated keys are not checked for.
 */
#include "vesmar-core/src/formats/json_writer.h"

#include "vesmar-core/src/formats/json.h"

namespace vesmar_core {
namespace {

void indent(std::string& out, int level) {
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

} // namespace

ObjectWriter::ObjectWriter(std::string& out, Layout layout, int level)
    : out_(out), layout_(layout), level_(level) {
    out_.push_back('{');
}

void ObjectWriter::key(std::string_view key) {
    if (!first_) {
        out_.push_back(',');
    }
    first_ = false;
    if (layout_ == Layout::Pretty) {
        out_.push_back('\n');
        indent(out_, level_ + 1);
    }
    append_json_string(out_, key);
    out_ += layout_ == Layout::Pretty ? ": " : ":";
}

void ObjectWriter::member(std::string_view key, std::string_view text) {
    this->key(key);
    append_json_string(out_, text);
}

void ObjectWriter::member(std::string_view key, std::uint64_t number) {
    this->key(key);
    out_ += std::to_string(number);
}

void ObjectWriter::null_member(std::string_view key) {
    this->key(key);
    out_ += "null";
}

void ObjectWriter::end() {
    // An object without members stays {} in both layouts.
    if (layout_ == Layout::Pretty && !first_) {
        out_.push_back('\n');
        indent(out_, level_);
    }
    out_.push_back('}');
}

} // namespace vesmar_core
