#pragma once
// A vault for benchmarks: an App on fakes with its own data folder (removed afterwards), a vault created
// and stored as the page does, and item lists of a chosen size.

#include "app/src/dispatcher/app.h"
#include "app/src/platform/data_folder.h"
#include "app/src/record/record.h"
#include "app/src/sessions/vault_commands.h"
#include "app/src/shell/compiled_inputs.h"
#include "tests/support/platform/fakes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace vesmar_bench {

class NoMainThread final : public vesmar_app::platform::MainThread {
public:
    bool post(std::move_only_function<void()>) override { return false; }
};

class NoEvents final : public vesmar_app::platform::Events {
public:
    void emit(std::string_view) override {}
};

// `count` login items with `notes_length` bytes of notes each: 2,000 with about 100 make a 1 MB vault,
// with about 7,700 they come near the 16,000,000-byte plaintext limit.
inline vesmar_core::Json items(std::size_t count, std::size_t notes_length) {
    vesmar_core::Json list = vesmar_core::Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        vesmar_core::Json entry = vesmar_core::Json::object();
        entry["id"] = fmt::format("00000000-0000-4000-8000-{:012}", i);
        entry["title"] = fmt::format("Item {}", i);
        entry["username"] = "anna@example.org";
        entry["password"] = fmt::format("correct-horse-{}", i);
        entry["url"] = "https://example.org/login";
        entry["notes"] = std::string(notes_length, 'n');
        entry["createdAt"] = "2026-12-05T09:04:07Z";
        entry["updatedAt"] = "2026-12-05T09:04:07.007Z";
        entry["favorite"] = i % 3 == 0;
        list.push_back(std::move(entry));
    }
    return list;
}

// The item list in the file that VESMAR_BENCH_ITEMS names, when it names one: the real-window
// benchmarks hand their vault's items in, so that the native floor is measured on the same vault.
inline std::optional<vesmar_core::Json> items_from_file() {
    const char* path = std::getenv("VESMAR_BENCH_ITEMS");
    if (path == nullptr || *path == '\0') {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto list = vesmar_core::parse_json(text.str(), vesmar_core::DuplicateKeys::Refuse);
    if (!in || !list || !list->is_array()) {
        std::fprintf(stderr, "VESMAR_BENCH_ITEMS: %s holds no item list\n", path);
        std::exit(1);
    }
    return std::move(*list);
}

inline constexpr std::string_view kVaultPassword = "correct horse battery staple";

struct Vault : vesmar_app::platform::Fakes {
    std::filesystem::path folder;
    vesmar_app::platform::FixedDataFolder data_folder{folder};
    NoMainThread main_thread;
    NoEvents events;
    vesmar_app::App app{vesmar_app::shell::compiled_inputs(), platform(data_folder, main_thread, events)};
    std::string key;

    explicit Vault(std::filesystem::path where) : folder(std::move(where)) {
        std::filesystem::create_directories(folder);
        auto created =
            vesmar_app::create_vault(app.sessions, app.runtime, vesmar_core::SecretText(kVaultPassword));
        if (!created) {
            std::fprintf(stderr, "creating the vault failed: %s\n", created.error().c_str());
            std::abort();
        }
        key = created->key;
        vesmar_app::Record record;
        record.envelope = created->envelope;
        if (auto written = vesmar_app::write_record(app.record_home(), app.sessions, record, std::nullopt);
            !written) {
            std::fprintf(stderr, "storing the vault failed: %s\n", written.error().c_str());
            std::abort();
        }
    }
    ~Vault() { std::filesystem::remove_all(folder); }
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;

    // The stored envelope replaced by one sealing `entries`, through the page's save road.
    vesmar_core::Envelope save(const vesmar_core::Json& entries) {
        auto previous = vesmar_app::read_record(app.record_home())->envelope;
        auto sealed = vesmar_app::encrypt_entries(app.sessions, key, previous->kdf, entries, previous);
        auto record = vesmar_app::read_record(app.record_home());
        if (!sealed || !record) {
            std::fprintf(stderr, "saving failed: %s\n", (sealed ? record.error() : sealed.error()).c_str());
            std::abort();
        }
        record->envelope = *sealed;
        if (auto written = vesmar_app::write_record(app.record_home(), app.sessions, *record, previous->data);
            !written) {
            std::fprintf(stderr, "saving failed: %s\n", written.error().c_str());
            std::abort();
        }
        return std::move(*sealed);
    }
};

} // namespace vesmar_bench
