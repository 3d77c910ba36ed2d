/*
 * Gives the drive tests a vault with a fixed key, a way to run the Python script on it, and file
 * helpers that put a file's times back after a rewrite. Each KnownVault builds its session from
 * the same key and header, so an envelope sealed by one instance opens in another. Setup that
 * fails in the vault helpers throws, while the rewriting helpers report through gtest assertions.
 */
#include "tests/app/drive_support.h"

#include "app/src/sessions/sessions.h"
#include "tests/app/device.h"
#include "tests/support/file_bytes.h"
#include "vesmar-core/src/formats/json.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>

namespace vesmar_test {
namespace {

// The key bytes count up from 0xA0 to 0xBF. They go to the session directly, so no password is run
// through the PBKDF2 settings here.
vesmar_core::Session known_session() {
    vesmar_core::Envelope header;
    header.format = std::string(vesmar_core::kEnvelopeFormat);
    header.version = 5;
    header.kdf = {.name = "PBKDF2",
                  .hash = "SHA-256",
                  .iterations = 600'000,
                  .salt = "a25vd24tdmF1bHQtc2FsdC1mb3ItZHJpdmUtdGVzdHM="};
    std::vector<std::uint8_t> key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    auto session = vesmar_core::Session::from_vault_key(header, vesmar_core::SecretBytes(key));
    if (!session) {
        throw std::runtime_error(session.error());
    }
    return std::move(*session);
}

// Single quotes stop the shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

} // namespace

std::string open_known_session(vesmar_app::App& app, const vesmar_core::Envelope& envelope) {
    KnownVault vault;
    // The lock epoch is read at the call itself, so the opening carries the value current at that
    // moment. The session is moved out of the local vault, which is not used afterwards.
    auto opened = vesmar_app::open_vault(app.sessions, app.sessions.lock_epoch.load(),
                                         std::move(vault.session), envelope, vesmar_core::Json::array());
    if (!opened) {
        throw std::runtime_error(opened.error());
    }
    return opened->key;
}

KnownVault::KnownVault() : session(known_session()) {}

std::string KnownVault::key_hex() const {
    std::string out;
    static constexpr char kDigits[] = "0123456789abcdef";
    // High half first, so the byte 0xA7 gives "a7".
    for (auto b : session.key()) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

vesmar_core::Envelope KnownVault::envelope(std::string_view title) const {
    auto items = vesmar_core::parse_json(
        R"([{"createdAt":"2026-01-01T00:00:00Z","favorite":false,"id":"8d4c1a52-1f6e-4b0e-9a57-2f1d0c3b4a59",)"
        R"("notes":"","password":"","title":"","updatedAt":"2026-01-01T00:00:00Z","url":"","username":""}])",
        vesmar_core::DuplicateKeys::Refuse);
    (*items)[0]["title"] = vesmar_core::SecureString(title.data(), title.size());
    auto sealed = session.seal(*items, 5, std::nullopt, std::nullopt);
    if (!sealed) {
        throw std::runtime_error(sealed.error());
    }
    return std::move(*sealed);
}

std::string KnownVault::title(const vesmar_core::Envelope& envelope) const {
    auto entries = session.open(envelope);
    if (!entries || !entries->is_array() || entries->size() != 1) {
        throw std::runtime_error("an envelope of the vault that does not hold one item");
    }
    const auto& title = (*entries)[0]["title"].get_ref<const vesmar_core::Json::string_t&>();
    return {title.data(), title.size()};
}

PythonRun drive_python(const std::vector<std::string>& args) {
    const TempFolder scratch;
    const auto out = scratch.path() / "out.txt";
    const auto err = scratch.path() / "err.txt";
    std::string script = VESMAR_FIXTURES_DIR;
    script.append("/drive_files.py");
    std::string command = "/usr/bin/python3 ";
    command.append(shell_quoted(script));
    for (const auto& arg : args) {
        command.append(" ").append(shell_quoted(arg));
    }
    command.append(" > ")
        .append(shell_quoted(out.string()))
        .append(" 2> ")
        .append(shell_quoted(err.string()));
    const int status = std::system(command.c_str());
    PythonRun run;
    // A shell that a signal ended, or that could not be started, has no exit code and gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = file_bytes(out);
    run.err = file_bytes(err);
    return run;
}

std::string read_bytes(const std::filesystem::path& path) {
    return file_bytes(path);
}

// Truncates the existing file instead of replacing it, so its inode stays the same;
// rewrite_unnoticed checks for that.
void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void rewrite_unnoticed(const std::filesystem::path& path, const std::string& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    write_bytes(path, bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    struct stat after {};
    // Setting the times moves the change time to the present, which a coarse clock may still show
    // as the old value. The call is repeated until seconds or nanoseconds differ.
    do {
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
    } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
             after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
    // Bytes of another length fail here, after the file has been rewritten.
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_ino, before.st_ino);
}

void rewrite_keeping_times(const std::filesystem::path& path, const std::string& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    write_bytes(path, bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec later(timespec at, std::chrono::nanoseconds by) {
    const auto moved = std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec) + by;
    // Rounds down, not towards zero, so the nanoseconds stay within 0 to 999,999,999. Moving 0 s
    // by -100 ms gives -1 s and 900,000,000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(moved);
    return timespec{.tv_sec = static_cast<time_t>(seconds.count()),
                    .tv_nsec = static_cast<long>((moved - seconds).count())};
}

timespec file_clock_in(std::chrono::nanoseconds by) {
    return later(system_files().file_clock(), by);
}

} // namespace vesmar_test
