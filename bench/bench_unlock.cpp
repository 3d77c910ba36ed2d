// What an unlock costs beside the key derivations it needs. A password unlock of version 6 (through
// the wrap) and of version 4 (straight derivation) should each cost one PBKDF2-HMAC-SHA-256 derivation
// of 600,000 iterations and little more; the recovery key needs no stretching at all, only one HMAC.
//
// Figures that are compared with a goal are given as a ratio to a yardstick timed in the same run, in
// turn with the measured operation, so that a busy machine slows both alike:
// - the derivation (each engine, and OpenSSL's PKCS5_PBKDF2_HMAC) against bulk SHA-256 over as many
//   blocks as the derivation compresses (2 x 600,000), the floor of any PBKDF2 loop;
// - opening a vault at the 16,000,000-byte plaintext limit with its key (what an unlock adds to the
//   derivation) against a bare AES-256-GCM open of the same bytes.
//
// Run on its own, from a release build:
//   build/release/bench/bench_unlock

#include "bench/vault.h"
#include "vesmar-core/src/credentials/credentials.h"
#include "vesmar-core/src/credentials/recovery.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/kdf.h"
#include "vesmar-core/src/crypto/pbkdf2.h"
#include "vesmar-core/src/formats/labels.h"
#include "vesmar-core/src/items/entries.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <openssl/evp.h>
#include <optional>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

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

template <class Outcome> auto must(Outcome&& result) {
    if (!result) {
        std::fprintf(stderr, "benchmark set-up failed: %s\n", vesmar_core::log_text(result.error()).c_str());
        std::exit(1);
    }
    return std::remove_cvref_t<decltype(*result)>(*std::forward<Outcome>(result));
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

// Seconds taken by `work`.
double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `measured` and `yardstick` in turn, each iteration, and reports both and their ratio.
void against_yardstick(benchmark::State& state, const std::function<void()>& measured,
                       const std::function<void()>& yardstick) {
    double measured_total = 0;
    double yardstick_total = 0;
    for (auto _ : state) {
        const double a = seconds(measured);
        const double b = seconds(yardstick);
        measured_total += a;
        yardstick_total += b;
        state.SetIterationTime(a);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["measured_ms"] = measured_total / n * 1e3;
    state.counters["yardstick_ms"] = yardstick_total / n * 1e3;
    state.counters["ratio"] = measured_total / yardstick_total;
}

// Bulk SHA-256 over `blocks` 64-byte blocks, streamed from one buffer.
void bulk_sha256(std::size_t blocks) {
    static const std::vector<std::uint8_t> buffer(1 << 20, 0x5a);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    for (std::size_t left = blocks * 64; left != 0;) {
        const std::size_t n = std::min(left, buffer.size());
        EVP_DigestUpdate(ctx.get(), buffer.data(), n);
        left -= n;
    }
    unsigned char digest[32];
    EVP_DigestFinal_ex(ctx.get(), digest, nullptr);
    benchmark::DoNotOptimize(digest);
}

// Two compressions per iteration; the few set-up blocks are left out of the floor.
constexpr std::size_t kDerivationBlocks = 2 * std::size_t{kKdfIterations};

void BM_DerivationAgainstSha256(benchmark::State& state, int engine) {
    const auto salt = crypto::random_secret(kSaltSize);
    const SecretText password(kPassword);
    if (engine == 0 && !pbkdf2::intrinsics_available()) {
        state.SkipWithError("no SHA extensions on this processor");
        return;
    }
    const auto derive = [&] {
        SecretBytes key;
        switch (engine) {
        case 0:
            key =
                pbkdf2::derive(password.bytes(), salt.span(), kKdfIterations, 32, pbkdf2::Engine::intrinsics);
            break;
        case 1:
            key = pbkdf2::derive(password.bytes(), salt.span(), kKdfIterations, 32, pbkdf2::Engine::library);
            break;
        default:
            key = crypto::pbkdf2_sha256(password.bytes(), salt.span(), kKdfIterations);
        }
        benchmark::DoNotOptimize(key.data());
    };
    against_yardstick(state, derive, [] { bulk_sha256(kDerivationBlocks); });
}

// A vault whose item list comes to just under the 16,000,000-byte plaintext limit.
struct LargeVault {
    Envelope envelope;
    SecretBytes key;
    std::size_t plaintext_bytes = 0;
};

const LargeVault& large_vault() {
    static const LargeVault value = [] {
        Json list = Json::array();
        for (int i = 0; i < 2000; ++i) {
            char id[37];
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
            Json item = Json::object();
            item["id"] = id;
            item["title"] = "Dienst " + std::to_string(i);
            item["username"] = "gebruiker@example.org";
            item["password"] = "correct-horse-battery-staple";
            item["url"] = "https://dienst.example/login";
            item["notes"] = std::string(7700, 'n');
            item["createdAt"] = "2024-01-02T03:04:05Z";
            item["updatedAt"] = "2024-01-02T03:04:05Z";
            item["favorite"] = i % 7 == 0;
            list.push_back(std::move(item));
        }
        auto rotation = must(Session::rotate(list, SecretText(kPassword)));
        const auto plaintext = must(dump_compact(must(validate_entries(list))));
        return LargeVault{std::move(rotation.envelope), SecretBytes(rotation.session.key()),
                          plaintext.size()};
    }();
    return value;
}

void BM_OpenLargeVaultAgainstAesGcm(benchmark::State& state) {
    const auto& vault = large_vault();
    const std::vector<std::uint8_t> plaintext(vault.plaintext_bytes, 'n');
    const auto key = crypto::random_secret(crypto::kKeySize);
    const auto nonce = crypto::random_nonce();
    const auto sealed = *crypto::aes_gcm_seal(key.span(), nonce, {}, plaintext);
    std::vector<std::uint8_t> buffer;
    against_yardstick(
        state,
        [&] {
            auto unlocked = Session::unlock_device_key(vault.envelope, SecretBytes(vault.key.span()));
            check(state, unlocked.has_value());
            benchmark::DoNotOptimize(unlocked);
        },
        [&] {
            buffer = sealed;
            check(state, crypto::aes_gcm_open_in_place(key.span(), nonce, {}, buffer));
        });
    state.counters["plaintext_MB"] = static_cast<double>(vault.plaintext_bytes) / 1e6;
}

BENCHMARK_CAPTURE(BM_DerivationAgainstSha256, intrinsics, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kDerivingIterations);
BENCHMARK_CAPTURE(BM_DerivationAgainstSha256, library, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kDerivingIterations);
BENCHMARK_CAPTURE(BM_DerivationAgainstSha256, openssl_pkcs5, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kDerivingIterations);
BENCHMARK(BM_OpenLargeVaultAgainstAesGcm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_Pbkdf2Derivation)->Unit(benchmark::kMillisecond)->Iterations(kDerivingIterations);
BENCHMARK(BM_UnlockVersion6)->Unit(benchmark::kMillisecond)->Iterations(kDerivingIterations);
BENCHMARK(BM_UnlockVersion4)->Unit(benchmark::kMillisecond)->Iterations(kDerivingIterations);
BENCHMARK(BM_RecoveryWrappingKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnlockRecovery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenWithVaultKey)->Unit(benchmark::kMicrosecond);

// The `unlock_vault` command alone on the vault of a real-window benchmark: what the window's unlock
// is compared with.
void unlock_command(benchmark::State& state, const Json& entries) {
    vesmar_bench::Vault vault(std::filesystem::temp_directory_path() /
                              fmt::format("vesmar-bench-unlock-{}", ::getpid()));
    const Envelope stored = vault.save(entries);
    for (auto _ : state) {
        auto unlocked = vesmar_app::unlock_vault(vault.app.sessions, vault.app.runtime, stored,
                                                 SecretText(vesmar_bench::kVaultPassword));
        check(state, unlocked.has_value());
        benchmark::DoNotOptimize(unlocked);
    }
}

} // namespace

int main(int argc, char** argv) {
    static const std::optional<Json> from_file = vesmar_bench::items_from_file();
    if (from_file) {
        benchmark::RegisterBenchmark("BM_UnlockVault/items_file",
                                     [](benchmark::State& state) { unlock_command(state, *from_file); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kDerivingIterations);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
