#pragma once
// A vault whose key the test knows, so that the independent Python implementation in tests/fixtures can
// compute the same tags, and a way to run that implementation.

#include "app/src/drive/node.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/formats/envelope.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace vesmar_app {
class App;
} // namespace vesmar_app

namespace vesmar_test {

struct KnownVault {
    KnownVault();

    std::string key_hex() const;
    // A fresh envelope of this vault holding one item titled `title`.
    vesmar_core::Envelope envelope(std::string_view title) const;
    // The title of the one item of such an envelope; throws for any other envelope.
    std::string title(const vesmar_core::Envelope& envelope) const;

    vesmar_core::Session session;
};

// Opens `envelope` of the known vault as the App's one session, as an unlock would; answers its id.
std::string open_known_session(vesmar_app::App& app, const vesmar_core::Envelope& envelope);

struct PythonRun {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs tests/fixtures/drive_files.py with `args` (each quoted for the shell).
PythonRun drive_python(const std::vector<std::string>& args);

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
// Rewrites the file in place with `bytes` of the same length, then sets its times back to what they
// were, as a program would that wants the change to go unnoticed; returns once the file system's
// change time has moved.
void rewrite_unnoticed(const std::filesystem::path& path, const std::string& bytes);
// The same at once, without waiting: where the file system keeps whole seconds, the change time too
// stays as it was while the second lasts.
void rewrite_keeping_times(const std::filesystem::path& path, const std::string& bytes);

// `at` moved by `by`.
timespec later(timespec at, std::chrono::nanoseconds by);
// The system's file clock (`FileSystem::file_clock`) `by` from now: where a test sets a device's file
// clock for a poll that comes that much later.
timespec file_clock_in(std::chrono::nanoseconds by);

} // namespace vesmar_test
