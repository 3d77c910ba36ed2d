/*
 * Writes each line with its newline and flush under one mutex, so lines from several threads never
 * mix; events become JSON objects and take the same path.
 */
#include "app/testhost/output.h"

#include "vesmar-core/src/formats/json.h"

#include <cstdio>

namespace vesmar_testhost {

void Output::line(std::string_view text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void OutputEvents::emit(std::string_view event) {
    vesmar_core::SecureString text = "{\"event\":";
    vesmar_core::append_json_string(text, event);
    text += '}';
    out_.line(std::string_view(text.data(), text.size()));
}

} // namespace vesmar_testhost
