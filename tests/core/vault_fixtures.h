#pragma once
// Envelopes made by the independent Python implementation in tests/fixtures, and a way to ask that
// implementation to open what our code wrote.

#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/envelope.h"
#include "vesmar-core/src/formats/json.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesmar_test {

// The master password of every fixture vault.
inline constexpr std::string_view kFixturePassword = "Proef-wachtwoord \u2713 2024";

vesmar_core::Envelope fixture_envelope(std::string_view name);
// The fixture's entry in manifest.json: `entries`, `recoveryKey`, `opensBy`, ...
const vesmar_core::Json& fixture_manifest(std::string_view name);

vesmar_core::SecretText secret(std::string_view text);

// The value of a result a test cannot go on without; a failure ends the test with its message.
template <class Outcome> auto must(Outcome&& result) {
    if (!result) {
        throw std::runtime_error("unexpected failure: " + vesmar_core::log_text(result.error()));
    }
    return std::remove_cvref_t<decltype(*result)>(*std::forward<Outcome>(result));
}

// Re-encodes `base64_text` with one bit of its decoded bytes flipped: still canonical, other bytes.
std::string flip_bit(std::string_view base64_text, std::size_t bit);

// Copies of a version-6 envelope (with both wraps) each with one change to its header or to a byte
// of a wrap, named by what was changed. None of them may open.
std::vector<std::pair<std::string, vesmar_core::Envelope>>
altered_copies(const vesmar_core::Envelope& envelope);

struct PythonOpen {
    int status = -1;
    std::string out; // the item list it printed, as JSON text
    std::string err; // its message, or how it opened
};
// Runs `make_fixtures.py open` on the compact form of `envelope`, handing it `secret_text` on standard
// input as the password or the recovery key.
PythonOpen python_open(const vesmar_core::Envelope& envelope, std::string_view flag,
                       std::string_view secret_text);

} // namespace vesmar_test
