/*
 * Loads stored vault envelopes for tests, derives damaged copies of them and passes envelopes to a
 * Python script for opening. An unreadable fixture or absent manifest entry records a test failure
 * and still returns an empty value, so the calling test runs on, while bad base64 throws through
 * `must`. The parsed manifest stays in memory between calls; the files exchanged with the script
 * live in a scratch folder for one call.
 */
#include "tests/core/vault_fixtures.h"

#include "vesmar-core/src/formats/base64.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <sys/wait.h>

namespace vesmar_test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so it is left to the caller's parser or
// comparison to notice.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream closes on return, so the bytes are flushed before the script is started.
void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

fs::path fixtures_dir() {
    return fs::path(VESMAR_FIXTURES_DIR);
}

// A folder of its own for each call, removed when the call ends.
class ScratchDir {
public:
    // The random number in the name keeps test processes running side by side out of one another's
    // folder.
    ScratchDir() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("vesmar-session-test-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    // The overload with an error code is used because an exception leaving a destructor would end
    // the test program.
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A second owner of the same path would delete the folder while the first still uses it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

vesmar_core::Envelope fixture_envelope(std::string_view name) {
    const auto text = read_file(fixtures_dir() / "envelopes" / (std::string(name) + ".json"));
    auto envelope = vesmar_core::Envelope::from_text(text);
    // `ADD_FAILURE` marks the test failed without returning, which suits a function with a return
    // value; the fatal `ASSERT_` macros need a void one.
    if (!envelope) {
        ADD_FAILURE() << "fixture " << name << " unreadable: " << envelope.error();
        return {};
    }
    return *envelope;
}

const vesmar_core::Json& fixture_manifest(std::string_view name) {
    // Parsed on the first call and kept until the program ends, so references to its entries stay
    // valid. If parsing fails the value is null, the loop below finds nothing, and the failure
    // shows up as a missing entry.
    static const vesmar_core::Json manifest = [] {
        auto parsed = vesmar_core::parse_json(read_file(fixtures_dir() / "envelopes" / "manifest.json"),
                                              vesmar_core::DuplicateKeys::Refuse);
        return parsed ? *parsed : vesmar_core::Json();
    }();
    for (const auto& entry : manifest) {
        if (entry.at("name") == vesmar_core::Json(name)) {
            return entry;
        }
    }
    // Static because the function returns a reference, which must outlive the call.
    static const vesmar_core::Json none;
    ADD_FAILURE() << "no manifest entry " << name;
    return none;
}

vesmar_core::SecretText secret(std::string_view text) {
    return vesmar_core::SecretText(text);
}

// Bits count from the lowest of the first byte: bit 73 is byte 9 (73 / 8), mask 2 (1 << 1). A bit
// past the decoded bytes makes `at` throw, so a field shorter than expected cannot pass unnoticed.
std::string flip_bit(std::string_view base64_text, std::size_t bit) {
    auto bytes = must(vesmar_core::decode(base64_text));
    bytes.at(bit / 8) ^= static_cast<std::uint8_t>(1u << (bit % 8));
    return vesmar_core::encode_base64(bytes);
}

std::vector<std::pair<std::string, vesmar_core::Envelope>>
altered_copies(const vesmar_core::Envelope& envelope) {
    using vesmar_core::Envelope;
    std::vector<std::pair<std::string, Envelope>> altered;
    // Starts from the untouched envelope for each edit, so changes do not add up and a refusal can
    // be traced to the one named.
    const auto change = [&](std::string what, auto edit) {
        auto copy = envelope;
        edit(copy);
        altered.emplace_back(std::move(what), std::move(copy));
    };
    // 6 is left out because it is the version the envelope already has, and that copy would open.
    for (const int version : {1, 2, 3, 4, 5, 7}) {
        change("version " + std::to_string(version),
               [&](Envelope& e) { e.version = static_cast<std::uint8_t>(version); });
    }
    change("format", [](Envelope& e) { e.format = "orvel-vaulT"; });
    change("kdf name", [](Envelope& e) { e.kdf.name = "PBKDF1"; });
    change("kdf hash", [](Envelope& e) { e.kdf.hash = "SHA-512"; });
    change("iterations", [](Envelope& e) { e.kdf.iterations = 600'001; });
    change("cipher name", [](Envelope& e) { e.cipher.name = "AES-CTR"; });
    change("no recovery wrap", [](Envelope& e) { e.recovery.reset(); });
    // The salt's bit moves with the byte: byte 10 flips bit 82, which is bit 2 of that byte, so 32
    // bytes cover each bit position four times. Both wraps must be present, since these edits
    // dereference them unchecked.
    for (std::size_t byte = 0; byte < 32; ++byte) {
        change("kdf salt byte " + std::to_string(byte),
               [&](Envelope& e) { e.kdf.salt = flip_bit(e.kdf.salt, byte * 8 + byte % 8); });
        change("wrap salt byte " + std::to_string(byte),
               [&](Envelope& e) { e.password_wrap->salt = flip_bit(e.password_wrap->salt, byte * 8); });
    }
    for (std::size_t byte = 0; byte < 12; ++byte) {
        change("cipher iv byte " + std::to_string(byte),
               [&](Envelope& e) { e.cipher.iv = flip_bit(e.cipher.iv, byte * 8 + 5); });
        change("wrap iv byte " + std::to_string(byte),
               [&](Envelope& e) { e.password_wrap->iv = flip_bit(e.password_wrap->iv, byte * 8 + 3); });
        change("recovery iv byte " + std::to_string(byte),
               [&](Envelope& e) { e.recovery->iv = flip_bit(e.recovery->iv, byte * 8 + 1); });
    }
    // The loop bounds are the decoded lengths: 32 for salts, 12 for ivs, 48 for wrap data. A
    // longer field would leave its tail untested.
    for (std::size_t byte = 0; byte < 48; ++byte) {
        change("wrap data byte " + std::to_string(byte),
               [&](Envelope& e) { e.password_wrap->data = flip_bit(e.password_wrap->data, byte * 8 + 7); });
        change("recovery data byte " + std::to_string(byte),
               [&](Envelope& e) { e.recovery->data = flip_bit(e.recovery->data, byte * 8 + 2); });
    }
    return altered;
}

// `flag` enters the shell line as it stands, so pass a plain option; the paths are in single
// quotes so that spaces do not split them.
PythonOpen python_open(const vesmar_core::Envelope& envelope, std::string_view flag,
                       std::string_view secret_text) {
    const ScratchDir scratch;
    const auto vault = scratch.path() / "vault.json";
    const auto input = scratch.path() / "secret.txt";
    const auto out = scratch.path() / "out.json";
    const auto err = scratch.path() / "err.txt";
    write_file(vault, envelope.compact());
    // The secret goes through a file to standard input, so its spaces and non-ASCII characters
    // need no shell quoting.
    write_file(input, std::string(secret_text) + "\n");
    const std::string command = "/usr/bin/python3 '" + (fixtures_dir() / "make_fixtures.py").string() +
                                "' open '" + vault.string() + "' " + std::string(flag) + " - < '" +
                                input.string() + "' > '" + out.string() + "' 2> '" + err.string() + "'";
    const int status = std::system(command.c_str());
    PythonOpen result;
    // `std::system` returns a wait status, not the exit code: on Linux exit code 2 arrives as 512.
    // -1 stands for a shell that did not start or did not exit normally.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

} // namespace vesmar_test
