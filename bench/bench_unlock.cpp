// What an unlock costs beside the key derivations it needs. A password unlock of version 6 (through
// the wrap) and of version 4 (straight derivation) should each cost one PBKDF2-HMAC-SHA-256 derivation
// of 600,000 iterations and little more; the recovery key needs no stretching at all, only one HMAC.
//
// Run on its own, on an otherwise idle machine, from a release build:
//   build/release/bench/bench_unlock

#include "vesmar-core/src/credentials.h"
#include "vesmar-core/src/crypto.h"
#include "vesmar-core/src/kdf.h"
#include "vesmar-core/src/labels.h"
#include "vesmar-core/src/recovery.h"
#include "vesmar-core/src/session.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using namespace vesmar_core;

constexpr std::string_view kPassword = "een wachtwoord voor de meting";
constexpr int kDerivingIterations = 12;

// A vault of a realistic size: two hundred login items.
Json sample_entries() {
    Json list = Json::array();
    for (int i = 0; i < 200; ++i) {
        char id[33];
        std::snprintf(id, sizeof id, "%032x", i);
        Json item = Json::object();
        item["id"] = id;
        item["title"] = "Dienst " + std::to_string(i);
        item["username"] = "gebruiker@example.org";
        item["password"] = "correct-horse-battery-staple";
        item["url"] = "https://dienst.example/login";
        item["notes"] = "Een korte notitie bij dit item.";
        item["createdAt"] = "2024-01-02T03:04:05Z";
        item["updatedAt"] = "2024-01-02T03:04:05Z";
        item["favorite"] = i % 7 == 0;
        list.push_back(std::move(item));
    }
    return list;
}

template <class T> T must(Result<T> result) {
    if (!result) {
        std::fprintf(stderr, "benchmark set-up failed: %s\n", result.error().c_str());
        std::exit(1);
    }
    return std::move(*result);
}

struct Vaults {
    Envelope hardened;   // version 6 with both wraps, as after a credential change
    SecretText recovery; // its recovery key text
    Envelope legacy;     // version 4, key derived from the password
};

const Vaults& vaults() {
    static const Vaults value = [] {
        const auto entries = sample_entries();
        auto rotation = must(Session::rotate(entries, SecretText(kPassword)));
        const auto legacy_session = must(Session::derive(SecretText(kPassword), fresh_kdf()));
        auto legacy = must(legacy_session.seal(entries, kLegacyVersion, std::nullopt, std::nullopt));
        return Vaults{std::move(rotation.envelope), std::move(rotation.recovery_key), std::move(legacy)};
    }();
    return value;
}

void check(benchmark::State& state, bool ok) {
    if (!ok) {
        state.SkipWithError("operation failed");
    }
}

// The bare derivation of version 6 (from the wrap's salt) and of version 4 (from the kdf salt).
void BM_Pbkdf2Derivation(benchmark::State& state) {
    const auto salt = crypto::random_secret(kSaltSize);
    const SecretText password(kPassword);
    for (auto _ : state) {
        auto key = derive_key(password.bytes(), salt.span());
        benchmark::DoNotOptimize(key.data());
    }
}

void BM_UnlockVersion6(benchmark::State& state) {
    const auto& vault = vaults().hardened;
    for (auto _ : state) {
        auto unlocked = Session::unlock(vault, SecretText(kPassword));
        check(state, unlocked.has_value());
        benchmark::DoNotOptimize(unlocked);
    }
}

void BM_UnlockVersion4(benchmark::State& state) {
    const auto& vault = vaults().legacy;
    for (auto _ : state) {
        auto unlocked = Session::unlock(vault, SecretText(kPassword));
        check(state, unlocked.has_value());
        benchmark::DoNotOptimize(unlocked);
    }
}

// The recovery key's wrapping key: one HMAC-SHA-256 over label, 0x00, salt text and the block index.
void BM_RecoveryWrappingKey(benchmark::State& state) {
    const auto secret = crypto::random_secret(kRecoverySecretSize);
    const auto& salt_text = vaults().hardened.kdf.salt;
    for (auto _ : state) {
        auto key = credentials::recovery_key_for_domain(secret.span(), salt_text, labels::kRecoveryWrapV6);
        benchmark::DoNotOptimize(key.data());
    }
}

// Parsing the text, the HMAC, unwrapping the key and opening and validating the item list.
void BM_UnlockRecovery(benchmark::State& state) {
    const auto& vault = vaults();
    for (auto _ : state) {
        auto unlocked = Session::unlock_recovery(vault.hardened, vault.recovery.clone());
        check(state, unlocked.has_value());
        benchmark::DoNotOptimize(unlocked);
    }
}

// What an unlock adds on top of its derivation: opening and validating the item list with the key.
void BM_OpenWithVaultKey(benchmark::State& state) {
    const auto& vault = vaults();
    const auto [session, entries] = must(Session::unlock_recovery(vault.hardened, vault.recovery.clone()));
    for (auto _ : state) {
        auto unlocked = Session::unlock_device_key(vault.hardened, SecretBytes(session.key()));
        check(state, unlocked.has_value());
        benchmark::DoNotOptimize(unlocked);
    }
}

BENCHMARK(BM_Pbkdf2Derivation)->Unit(benchmark::kMillisecond)->Iterations(kDerivingIterations);
BENCHMARK(BM_UnlockVersion6)->Unit(benchmark::kMillisecond)->Iterations(kDerivingIterations);
BENCHMARK(BM_UnlockVersion4)->Unit(benchmark::kMillisecond)->Iterations(kDerivingIterations);
BENCHMARK(BM_RecoveryWrappingKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnlockRecovery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenWithVaultKey)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
