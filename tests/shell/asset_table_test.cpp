// The compiled-in asset table against the files it was built from: every served path gives exactly
// its source's bytes with the content type of its extension, and nothing else is ever served.
#include "app/src/shell/compiled_page.h"
#include "tools/asset_packer/inline_scripts.h"
#include "tools/asset_packer/packer.h"
#include "tools/common/files.h"
#include "vesmar-core/src/formats/json.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace {

using vesmar_app::shell::compiled_app_config;
using vesmar_app::shell::compiled_asset_table;
using vesmar_app::shell::serve_asset;

// A file that cannot be read becomes the text "<unreadable>", so a failed read shows up as a
// comparison that does not match.
std::string read_all(const std::string& path) {
    return vesmar_tools::read_text(path).value_or("<unreadable>");
}

// Gives each served path, written without a leading slash, with the path of its source file. A
// manifest that does not parse is recorded as a failure and gives an empty map. It is EXPECT_TRUE
// here because gtest's ASSERT macros cannot be used in a function that returns a value.
std::map<std::string, std::string> manifest() {
    std::map<std::string, std::string> sources;
    const auto lines = vesmar_tools::asset_packer::parse_manifest(read_all(VESMAR_PAGE_MANIFEST));
    EXPECT_TRUE(lines.has_value());
    for (const auto& line : lines.value_or(std::vector<vesmar_tools::asset_packer::ManifestLine>{})) {
        // emplace would keep the first of two entries with the same served path, but
        // parse_manifest refuses such a manifest, as ServedPathsArePlain checks below.
        sources.emplace(line.served_path, line.source.string());
    }
    return sources;
}

// Names are compared exactly, case included, and the first match wins. An absent header gives the
// same "" as an empty one.
std::string header(const vesmar_app::shell::ServedAsset& served, const std::string& name) {
    for (const auto& [key, value] : served.headers) {
        if (key == name) {
            return value;
        }
    }
    return "";
}

// Written out here rather than taken from the packer, so that a wrong entry there shows.
std::string expected_type(const std::string& path) {
    const std::map<std::string, std::string> types = {
        {".html", "text/html"},        {".mjs", "text/javascript"}, {".css", "text/css"},
        {".svg", "image/svg+xml"},     {".png", "image/png"},       {".woff2", "font/woff2"},
        {".json", "application/json"}, {".txt", "text/plain"}};
    // The type hangs on the last dot: "fonts/SourceSerif4-Roman.woff2" gives ".woff2". An
    // extension missing from the map makes at() throw, which gtest reports as a failure, so a new
    // file type needs a row here.
    return types.at(path.substr(path.rfind('.')));
}

// Compared as one string, so the order of the directives and the spaces where the literals join
// count too.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src vesmar://localhost/bridge; object-src 'none'; frame-src 'none'; base-uri 'none'; "
    "form-action 'none'; font-src 'self'";

TEST(AssetTable, EveryPathServesItsSourceBytesWithItsType) {
    const auto sources = manifest();
    ASSERT_FALSE(sources.empty());
    // The loop shows that every manifest path is served; the equal counts add that the table holds
    // no further paths.
    EXPECT_EQ(sources.size(), compiled_asset_table().assets.size());
    for (const auto& [path, source] : sources) {
        SCOPED_TRACE(path);
        const auto served = serve_asset(compiled_asset_table(), compiled_app_config(), "/" + path);
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(served->status, 200);
        EXPECT_EQ(std::string(served->body.begin(), served->body.end()), read_all(source));
        EXPECT_EQ(header(*served, "Content-Type"), expected_type(path));
        // Only HTML pages carry the policy. For other files the expected "" means that the header
        // is absent or empty.
        EXPECT_EQ(header(*served, "Content-Security-Policy"), path.ends_with(".html") ? kPolicy : "");
    }
}

// Groups the blob numbers by file content. Paths with the same bytes must point at one blob, so
// each set ends up with a single member.
TEST(AssetTable, IdenticalFilesAreStoredOnce) {
    std::map<std::string, std::set<std::size_t>> blobs_of_content;
    for (const auto& [path, source] : manifest()) {
        const auto* asset = compiled_asset_table().find("/" + path);
        ASSERT_NE(asset, nullptr);
        blobs_of_content[read_all(source)].insert(asset->blob);
    }
    for (const auto& [content, blobs] : blobs_of_content) {
        EXPECT_EQ(blobs.size(), 1U);
    }
    // Three paths with the contents X, X and Y need two blobs. A blob that no path points at would
    // make the table's count too large.
    EXPECT_EQ(blobs_of_content.size(), compiled_asset_table().blobs.size());
}

TEST(AssetTable, TheRootServesIndexAndTheModulesAppearInEveryLanguageFolder) {
    const auto root = serve_asset(compiled_asset_table(), compiled_app_config(), "/");
    const auto index = serve_asset(compiled_asset_table(), compiled_app_config(), "/index.html");
    // Both must have a value before the lines below dereference them.
    ASSERT_TRUE(root && index);
    EXPECT_EQ(root->body, index->body);
    EXPECT_EQ(header(*root, "Content-Security-Policy"), kPolicy);
    for (const std::string module : {"native.mjs", "interface-language.mjs", "app-info.mjs", "app.mjs"}) {
        const auto at_root = serve_asset(compiled_asset_table(), compiled_app_config(), "/" + module);
        const auto dutch =
            serve_asset(compiled_asset_table(), compiled_app_config(), "/locales/nl/" + module);
        const auto english =
            serve_asset(compiled_asset_table(), compiled_app_config(), "/locales/en/" + module);
        ASSERT_TRUE(at_root && dutch && english) << module;
        // The root serves the Dutch set; the English twins are checked against the Dutch modules by the
        // page's own tests.
        EXPECT_EQ(at_root->body, dutch->body);
        EXPECT_FALSE(english->body.empty()) << module;
    }
    // The bootstrap module exists at the root alone; a copy in a language folder would be one too
    // many.
    EXPECT_TRUE(serve_asset(compiled_asset_table(), compiled_app_config(), "/language-bootstrap.mjs"));
    EXPECT_FALSE(
        serve_asset(compiled_asset_table(), compiled_app_config(), "/locales/nl/language-bootstrap.mjs"));
}

// Modules written at build time from data files carry no text to translate: both language sets serve
// the very bytes the root serves.
TEST(AssetTable, GeneratedModulesAreTheSameInBothLanguageSets) {
    for (const std::string module : {"font-license.mjs", "record-writers.mjs", "service-brands.mjs"}) {
        const auto at_root = serve_asset(compiled_asset_table(), compiled_app_config(), "/" + module);
        ASSERT_TRUE(at_root) << module;
        for (const std::string folder : {"/locales/nl/", "/locales/en/"}) {
            const auto copy = serve_asset(compiled_asset_table(), compiled_app_config(), folder + module);
            ASSERT_TRUE(copy) << folder << module;
            EXPECT_EQ(copy->body, at_root->body) << folder << module;
        }
    }
}

// The request path has to equal a table path exactly. Several of these would turn into the served
// "/index.html" if the lookup resolved dot segments, decoded percent signs, ignored case or cut
// off a query or fragment. The others name configuration files, a language without a folder, or a
// path that lacks its leading slash.
TEST(AssetTable, NothingOutsideTheTableIsServed) {
    for (const std::string path :
         {"", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/", "//index.html", "/./index.html",
          "/fonts/../index.html", "/../index.html", "/locales/nl/../../index.html",
          "/locales/nl/%2e%2e/app.mjs", "/%69ndex.html", "/index.html?x=1", "/index.html#top",
          "/config/app.json", "/package.json", "/config/capabilities.json", "/locales/de/app.mjs"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(serve_asset(compiled_asset_table(), compiled_app_config(), path).has_value());
    }
    // "/index.html" has 11 characters, so length 12 takes in the zero byte. Without the length the
    // string would stop before that byte and become a path that is served.
    EXPECT_FALSE(
        serve_asset(compiled_asset_table(), compiled_app_config(), std::string("/index.html\0", 12)));
}

TEST(AssetPacker, ServedPathsArePlain) {
    using vesmar_tools::asset_packer::is_plain_served_path;
    for (const char* path : {"index.html", "locales/nl/app.mjs", "fonts/SourceSerif4-Roman.woff2"}) {
        EXPECT_TRUE(is_plain_served_path(path)) << path;
    }
    // Each of these breaks the plain form in one way: no text, a slash at the start or end, an
    // empty or dotted segment, or a space, backslash or percent sign.
    for (const char* path : {"", "/index.html", "a//b.mjs", "a/./b.mjs", "a/../b.mjs", "..", "a/b.mjs/",
                             "a b.mjs", "a\\b.mjs", "a%2fb.mjs"}) {
        EXPECT_FALSE(is_plain_served_path(path)) << path;
    }
    // A manifest line is the served path, a tab, the source and a line end. The same served path
    // twice is refused even though the sources differ.
    const auto twice = vesmar_tools::asset_packer::parse_manifest("a.mjs\t/x\na.mjs\t/y\n");
    EXPECT_FALSE(twice.has_value());
    const auto unknown = vesmar_tools::asset_packer::parse_manifest("a.exe\t/x\n");
    EXPECT_FALSE(unknown.has_value());
}

TEST(AssetPacker, InlineScriptsAreHashedAndExternalOnesAreNot) {
    using vesmar_tools::asset_packer::inline_script_hashes;
    // SHA-256 of "" and of "alert(1)", in base64.
    EXPECT_EQ(inline_script_hashes("<script type=\"module\" src=\"a.mjs\"></script>"),
              std::vector<std::string>{});
    // Tag names match in any case, and a script element without text still gets a hash.
    EXPECT_EQ(inline_script_hashes("<SCRIPT></SCRIPT>"),
              std::vector<std::string>{"'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"});
    // data-src is not src, so the first script counts as inline. Both scripts have the same text,
    // and the hash is listed once.
    EXPECT_EQ(inline_script_hashes("<p><script data-src=\"x\">alert(1)</script><script>alert(1)</script>"),
              std::vector<std::string>{"'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='"});
}

// The expected values are written out, so a change to the application's configuration has to be
// made here as well.
TEST(CompiledConfig, FixedAtBuildTime) {
    const auto& config = compiled_app_config();
    EXPECT_EQ(config.identifier, "nl.vesmar.desktop");
    EXPECT_EQ(config.product_name, "Vesmar");
    EXPECT_EQ(config.version, "1.0.1");
    EXPECT_EQ(config.main_window.label, "main");
    EXPECT_EQ(config.main_window.title, "Vesmar");
    EXPECT_EQ(config.main_window.url, "index.html");
    EXPECT_EQ(config.main_window.width, 1280);
    EXPECT_EQ(config.main_window.height, 850);
    EXPECT_EQ(config.main_window.min_width, 375);
    EXPECT_EQ(config.main_window.min_height, 600);
    EXPECT_EQ(config.main_window.background.red, 27);
    EXPECT_EQ(config.main_window.background.green, 23);
    EXPECT_EQ(config.main_window.background.blue, 19);
    EXPECT_EQ(config.main_window.background.alpha, 255);
    // The quotes are part of the search, so it looks for a JSON key or string and not for the bare
    // word in running text.
    EXPECT_NE(config.package_description.find("\"copyright\""), std::string_view::npos);
}

TEST(Permissions, ExactlyTheCommandsTheTableGrantsAndTheEventOperations) {
    const auto& permissions = vesmar_app::shell::compiled_permissions();
    EXPECT_EQ(permissions.window, "main");
    EXPECT_TRUE(permissions.event_listen);
    EXPECT_TRUE(permissions.event_unlisten);
    // The expected set is read from the command table when the test runs, while the permissions
    // were compiled in; a difference between the two fails here. Refusing duplicate keys keeps one
    // row from giving two answers.
    const auto table = vesmar_core::parse_json(read_all(VESMAR_UI_DIR "/config/commands.json"),
                                               vesmar_core::DuplicateKeys::Refuse);
    ASSERT_TRUE(table);
    std::set<std::string> granted;
    for (const auto& row : table->at("commands")) {
        if (row.at("granted") == true) {
            // The JSON string type need not be std::string, so the name is copied character by
            // character.
            const auto& name = row.at("name").get_ref<const vesmar_core::Json::string_t&>();
            granted.emplace(name.begin(), name.end());
        }
    }
    // Both sides are sets, so the order of the compiled list does not matter.
    EXPECT_EQ(std::set<std::string>(permissions.commands.begin(), permissions.commands.end()), granted);
    for (const auto& name : granted) {
        EXPECT_TRUE(permissions.allows_command(name)) << name;
    }
    // Near misses of a command name, with other case, an added space or a hyphen, must not match,
    // nor may names from outside the command table.
    for (const char* name : {"App_info", "app_info ", " app_info", "app-info", "", "plugin:event|listen",
                             "emit", "open_devtools", "allow-app-info"}) {
        EXPECT_FALSE(permissions.allows_command(name)) << name;
    }
}

} // namespace
