// The encrypted icon cache: sealed entries bound to the vault key and the host, freshness and pruning.
#include "app/src/icons/cache.h"
#include "app/src/icons/raster.h"
#include "tests/app/device.h"
#include "vesmar-core/src/formats/base64.h"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace vesmar_app::service_icons {
namespace {

namespace fs = std::filesystem;

CacheKey key_of(std::uint8_t fill) {
    vesmar_core::SecretBytes bytes(32);
    std::fill(bytes.data(), bytes.data() + 32, fill);
    return {std::move(bytes)};
}

std::string icon_text() {
    std::ifstream in(std::string(VESMAR_FIXTURES_DIR) + "/icons/png-8.png", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string body = bytes.str();
    return *raster(std::vector<std::uint8_t>(body.begin(), body.end()));
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(IconCache, EntryNameIsAKeyedHashOfTheHost) {
    const auto key = key_of(1);
    const auto name = cache_name(key, "example.com");
    EXPECT_EQ(name.size(), 69U);
    EXPECT_TRUE(name.ends_with(".icon"));
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 64U);
    EXPECT_NE(name, cache_name(key, "example.org"));
    EXPECT_NE(name, cache_name(key_of(2), "example.com"));
}

TEST(IconCache, EntriesOpenOnlyWithTheirKeyAndHost) {
    vesmar_test::TempFolder folder;
    const auto key = key_of(1);
    const std::string icon = icon_text();
    ASSERT_TRUE(
        write_cache(vesmar_test::system_files(), folder.path(), key, "example.com", Cached{1000, icon})
            .has_value());
    ASSERT_TRUE(write_cache(vesmar_test::system_files(), folder.path(), key, "empty.example.nl",
                            Cached{2000, std::nullopt})
                    .has_value());

    const auto read = read_cache(vesmar_test::system_files(), folder.path(), key, "example.com");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->saved_at, 1000U);
    EXPECT_EQ(read->image, icon);
    const auto empty = read_cache(vesmar_test::system_files(), folder.path(), key, "empty.example.nl");
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->image.has_value());

    // Neither the host nor the icon shows in the file.
    const std::string file = read_text(folder.path() / cache_name(key, "example.com"));
    EXPECT_EQ(file.find("example"), std::string::npos);
    EXPECT_EQ(file.find(icon.substr(0, 40)), std::string::npos);

    // Another vault's key (a credential change rotates it) finds nothing and opens nothing.
    EXPECT_FALSE(
        read_cache(vesmar_test::system_files(), folder.path(), key_of(2), "example.com").has_value());
    fs::copy_file(folder.path() / cache_name(key, "example.com"),
                  folder.path() / cache_name(key_of(2), "example.com"));
    EXPECT_FALSE(
        read_cache(vesmar_test::system_files(), folder.path(), key_of(2), "example.com").has_value());
    // An entry renamed to another host's name fails to open.
    fs::copy_file(folder.path() / cache_name(key, "example.com"),
                  folder.path() / cache_name(key, "other.example.nl"));
    EXPECT_FALSE(read_cache(vesmar_test::system_files(), folder.path(), key, "other.example.nl").has_value());
    // The next write for that host replaces the file.
    ASSERT_TRUE(write_cache(vesmar_test::system_files(), folder.path(), key, "other.example.nl",
                            Cached{3000, std::nullopt})
                    .has_value());
    EXPECT_TRUE(read_cache(vesmar_test::system_files(), folder.path(), key, "other.example.nl").has_value());
}

TEST(IconCache, DamagedOrForeignFilesReadAsNoEntry) {
    vesmar_test::TempFolder folder;
    const auto key = key_of(1);
    ASSERT_TRUE(write_cache(vesmar_test::system_files(), folder.path(), key, "example.com",
                            Cached{1000, std::nullopt})
                    .has_value());
    const fs::path path = folder.path() / cache_name(key, "example.com");
    const std::string good = read_text(path);
    auto field = [&](std::string_view name) {
        const auto start = good.find(std::string("\"") + std::string(name) + "\":\"") + name.size() + 4;
        return good.substr(start, good.find('"', start) - start);
    };
    const std::string iv = field("iv");
    const std::string data = field("data");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"version 2", "{\"version\":2,\"iv\":\"" + iv + "\",\"data\":\"" + data + "\"}"},
        {"16-byte nonce", "{\"version\":1,\"iv\":\"" +
                              vesmar_core::encode_base64(std::vector<std::uint8_t>(16, 1)) +
                              "\",\"data\":\"" + data + "\"}"},
        {"extra key", "{\"version\":1,\"iv\":\"" + iv + "\",\"data\":\"" + data + "\",\"more\":1}"},
        {"repeated key",
         "{\"version\":1,\"iv\":\"" + iv + "\",\"iv\":\"" + iv + "\",\"data\":\"" + data + "\"}"},
        {"missing data", "{\"version\":1,\"iv\":\"" + iv + "\"}"},
        {"not JSON", "garbage"},
        {"bit flipped", "{\"version\":1,\"iv\":\"" + iv + "\",\"data\":\"" + (data[0] == 'A' ? "B" : "A") +
                            data.substr(1) + "\"}"},
        {"too large", std::string(600'001, ' ')},
    };
    for (const auto& [what, text] : cases) {
        write_text(path, text);
        EXPECT_FALSE(read_cache(vesmar_test::system_files(), folder.path(), key, "example.com").has_value())
            << what;
    }
    write_text(path, good);
    EXPECT_TRUE(read_cache(vesmar_test::system_files(), folder.path(), key, "example.com").has_value());
    // A link in the entry's place is not followed.
    fs::remove(path);
    write_text(folder.path() / "target", good);
    fs::create_symlink(folder.path() / "target", path);
    EXPECT_FALSE(read_cache(vesmar_test::system_files(), folder.path(), key, "example.com").has_value());
}

TEST(IconCache, CachedImageMustBeAPng) {
    vesmar_test::TempFolder folder;
    const auto key = key_of(1);
    // A JPEG's first bytes in base64.
    const std::string jpeg =
        vesmar_core::encode_base64(std::vector<std::uint8_t>{0xff, 0xd8, 0xff, 0xe0, 0, 16});
    ASSERT_TRUE(
        write_cache(vesmar_test::system_files(), folder.path(), key, "example.com", Cached{1000, jpeg})
            .has_value());
    EXPECT_FALSE(read_cache(vesmar_test::system_files(), folder.path(), key, "example.com").has_value());
}

TEST(IconCache, Freshness) {
    constexpr std::uint64_t now = 10'000'000;
    const std::string image = "iVBORw0KGgo=";
    struct Case {
        std::uint64_t saved_at;
        bool image;
        bool fresh;
    };
    const std::vector<Case> cases = {
        {now - 899, false, true},       {now - 900, false, false}, {now - 2'591'999, true, true},
        {now - 2'592'000, true, false}, {now + 60, true, true},    {now + 61, true, false},
        {now + 60, false, true},        {now + 61, false, false},  {now, false, true},
    };
    for (const auto& c : cases) {
        const Cached entry{c.saved_at, c.image ? std::optional(image) : std::nullopt};
        EXPECT_EQ(entry.fresh(now), c.fresh) << c.saved_at << " " << c.image;
    }
}

// Entries written directly with a chosen size and age, oldest first.
void plant(const fs::path& folder, std::size_t index, std::size_t size) {
    char name[65];
    std::snprintf(name, sizeof name, "%064zx", index);
    const fs::path path = folder / (std::string(name) + ".icon");
    write_text(path, std::string(size, 'x'));
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1000 - index));
}

TEST(IconCache, PruningKeepsTheNewest256EntriesWithin24MillionBytes) {
    vesmar_test::TempFolder folder;
    const auto key = key_of(1);
    for (std::size_t i = 0; i < 256; ++i) {
        plant(folder.path(), i, 10);
    }
    // Files of other names are never counted or touched.
    write_text(folder.path() / ".leftover.icon.0123456789abcdef.tmp", "x");
    write_text(folder.path() / "notes.txt", "x");
    ASSERT_TRUE(write_cache(vesmar_test::system_files(), folder.path(), key, "example.com",
                            Cached{1000, std::nullopt})
                    .has_value());
    char oldest[65];
    std::snprintf(oldest, sizeof oldest, "%064zx", std::size_t{0});
    EXPECT_FALSE(fs::exists(folder.path() / (std::string(oldest) + ".icon")));
    EXPECT_TRUE(read_cache(vesmar_test::system_files(), folder.path(), key, "example.com").has_value());
    EXPECT_TRUE(fs::exists(folder.path() / ".leftover.icon.0123456789abcdef.tmp"));
    EXPECT_TRUE(fs::exists(folder.path() / "notes.txt"));
    std::size_t entries = 0;
    for (const auto& item : fs::directory_iterator(folder.path())) {
        entries += item.path().extension() == ".icon" ? 1U : 0U;
    }
    EXPECT_EQ(entries, 256U);
}

// The cache touches no file of its folder but its entries: a temporary file that a write of another
// entry left when it died stays, until a write of that very entry replaces it (every atomic write
// clears its own target's leftovers).
TEST(IconCache, LeftoversOfOtherEntriesAreLeftAlone) {
    vesmar_test::TempFolder folder;
    const auto key = key_of(1);
    ASSERT_TRUE(write_cache(vesmar_test::system_files(), folder.path(), key, "example.com",
                            Cached{1000, std::nullopt})
                    .has_value());
    // Left by a write of another host's entry; nobody holds its lock any more.
    const fs::path stale =
        folder.path() / fmt::format(".{}.0123456789abcdef.tmp", cache_name(key, "other.example.nl"));
    const fs::path foreign = folder.path() / ".notes.txt.0123456789abcdef.tmp";
    write_text(stale, "half an entry");
    write_text(foreign, "not ours");
    ASSERT_TRUE(write_cache(vesmar_test::system_files(), folder.path(), key, "example.org",
                            Cached{1000, std::nullopt})
                    .has_value());
    EXPECT_EQ(read_text(stale), "half an entry");
    EXPECT_EQ(read_text(foreign), "not ours");
    ASSERT_TRUE(write_cache(vesmar_test::system_files(), folder.path(), key, "other.example.nl",
                            Cached{1000, std::nullopt})
                    .has_value());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(foreign));
}

// A folder or a link under an entry's name is neither counted nor deleted, and a link is never followed
// to its target.
TEST(IconCache, FoldersAndLinksUnderEntryNamesAreNeitherCountedNorTouched) {
    vesmar_test::TempFolder folder;
    vesmar_test::TempFolder outside;
    const auto key = key_of(1);
    const auto name_of = [](std::size_t index) {
        char name[65];
        std::snprintf(name, sizeof name, "%064zx", index);
        return std::string(name) + ".icon";
    };
    // Were these two counted, they and 255 entries and the new one would make 258, and the two oldest
    // entries would go at the first write.
    fs::create_directory(folder.path() / name_of(0));
    write_text(outside.path() / "target", "not ours");
    fs::create_symlink(outside.path() / "target", folder.path() / name_of(1));
    for (std::size_t i = 2; i < 257; ++i) {
        plant(folder.path(), i, 10);
    }
    ASSERT_TRUE(write_cache(vesmar_test::system_files(), folder.path(), key, "example.com",
                            Cached{1000, std::nullopt})
                    .has_value());
    EXPECT_TRUE(fs::is_directory(folder.path() / name_of(0)));
    EXPECT_TRUE(fs::is_symlink(folder.path() / name_of(1)));
    EXPECT_EQ(read_text(outside.path() / "target"), "not ours");
    EXPECT_TRUE(fs::exists(folder.path() / name_of(2))) << "256 entries are within the limit";
    // One more entry makes 257: the oldest real entry goes, nothing else.
    ASSERT_TRUE(write_cache(vesmar_test::system_files(), folder.path(), key, "example.org",
                            Cached{1000, std::nullopt})
                    .has_value());
    EXPECT_FALSE(fs::exists(folder.path() / name_of(2)));
    EXPECT_TRUE(fs::exists(folder.path() / name_of(3)));
    EXPECT_TRUE(fs::is_directory(folder.path() / name_of(0)));
    EXPECT_TRUE(fs::is_symlink(folder.path() / name_of(1)));
    EXPECT_EQ(read_text(outside.path() / "target"), "not ours");
}

// The cache folder is created 0700, an existing one is made so, and whatever else stands under its name
// (a link to a folder elsewhere, a file) makes writing fail and reading find nothing: no entry is ever
// written or read outside the data folder.
TEST(IconCache, TheFolderIsOurOwnOrNone) {
    vesmar_test::TempFolder data;
    vesmar_test::TempFolder outside;
    const auto key = key_of(1);
    const fs::path icons = data.path() / "service-icons";
    EXPECT_FALSE(read_cache(vesmar_test::system_files(), icons, key, "example.com").has_value());
    EXPECT_FALSE(fs::exists(icons)) << "reading never creates the folder";
    ASSERT_TRUE(
        write_cache(vesmar_test::system_files(), icons, key, "example.com", Cached{1000, std::nullopt})
            .has_value());
    EXPECT_EQ(fs::status(icons).permissions(), fs::perms::owner_all);
    fs::permissions(icons, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
    ASSERT_TRUE(
        write_cache(vesmar_test::system_files(), icons, key, "example.org", Cached{1000, std::nullopt})
            .has_value());
    EXPECT_EQ(fs::status(icons).permissions(), fs::perms::owner_all);

    // A link to a folder that holds a valid entry of this host.
    ASSERT_TRUE(write_cache(vesmar_test::system_files(), outside.path(), key, "example.net",
                            Cached{1000, std::nullopt})
                    .has_value());
    fs::remove_all(icons);
    fs::create_directory_symlink(outside.path(), icons);
    EXPECT_FALSE(read_cache(vesmar_test::system_files(), icons, key, "example.net").has_value());
    const auto refused =
        write_cache(vesmar_test::system_files(), icons, key, "example.com", Cached{1000, std::nullopt});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Het diensticoon is niet beschikbaar.");
    EXPECT_FALSE(fs::exists(outside.path() / cache_name(key, "example.com")));
    EXPECT_TRUE(fs::is_symlink(icons));

    fs::remove(icons);
    write_text(icons, "a file");
    EXPECT_FALSE(
        write_cache(vesmar_test::system_files(), icons, key, "example.com", Cached{1000, std::nullopt})
            .has_value());
    EXPECT_EQ(read_text(icons), "a file");
}

TEST(IconCache, PruningHoldsTheTotalSizeAndCountsUpperCaseNames) {
    vesmar_test::TempFolder folder;
    const auto key = key_of(1);
    // Three large entries, the oldest with an upper-case name, which the program never writes but counts.
    const fs::path upper = folder.path() / (std::string(64, 'A') + ".icon");
    write_text(upper, std::string(10'000'000, 'x'));
    fs::last_write_time(upper, fs::file_time_type::clock::now() - std::chrono::hours(2000));
    plant(folder.path(), 1, 10'000'000);
    plant(folder.path(), 2, 3'999'900);
    ASSERT_TRUE(write_cache(vesmar_test::system_files(), folder.path(), key, "example.com",
                            Cached{1000, std::nullopt})
                    .has_value());
    EXPECT_FALSE(fs::exists(upper));
    char second[65];
    std::snprintf(second, sizeof second, "%064zx", std::size_t{1});
    EXPECT_TRUE(fs::exists(folder.path() / (std::string(second) + ".icon")));
    EXPECT_TRUE(read_cache(vesmar_test::system_files(), folder.path(), key, "example.com").has_value());
}

} // namespace
} // namespace vesmar_app::service_icons
