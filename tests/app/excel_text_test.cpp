// The small text rules of the spreadsheet code: the `_xHHHH_` escaping that carries what XML cannot
// (and its own look-alikes) through a workbook, the normalised form that headers and type names are
// compared in, and cell references within the sheet's bounds.
#include "app/src/excel/columns.h"
#include "app/src/excel/escape.h"
#include "app/src/excel/names.h"
#include "app/src/excel/preflight.h"
#include "app/src/excel/reader.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using namespace vesmar_app::excel;

TEST(ExcelText, EscapingWritesWhatXmlCannotKeepAndReadsItBack) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\r\nb", "a_x000D_\nb"},
        {"tab\tline\n", "tab\tline\n"},
        {std::string("nul\0end", 7), "nul_x0000_end"},
        {"\x1f", "_x001F_"},
        {"_x0041_", "_x005F_x0041_"},
        {"_x004", "_x004"},
        {"_x004g_", "_x004g_"},
        {"_x001b\r", "_x005F_x001b_x000D_"}, // the escaped CR must not close the underscore's look-alike
        {"__x0041_", "__x005F_x0041_"},
        {"\xEF\xBF\xBE", "_xFFFE_"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        const auto written = escape_text(c.text);
        EXPECT_EQ(std::string(written), c.written) << c.text;
        EXPECT_EQ(std::string(unescape_text(written)), c.text) << c.text;
    }
}

TEST(ExcelText, ReadingDecodesEveryEscapeOfOtherWriters) {
    const std::pair<std::string, std::string> cases[] = {
        {"_x0041__x0042_", "AB"},
        {"_x00e9_", "\xC3\xA9"},
        {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"}, // a surrogate pair
        {"_xD83D_", "_xD83D_"},                 // a lone surrogate stays as written
        {"_x005F_x0041_", "_x0041_"},
        {"x0041_", "x0041_"},
    };
    for (const auto& [written, text] : cases) {
        EXPECT_EQ(std::string(unescape_text(written)), text) << written;
    }
}

TEST(ExcelText, NormalFormKeepsLettersAndNumbersInLowerCase) {
    const std::pair<std::string, std::string> cases[] = {
        {"E-mail adres", "emailadres"},
        {"e_mailAdres", "emailadres"},
        {"EMAILADRES", "emailadres"},
        {"Login URI", "loginuri"},
        {"Extra veld 7", "extraveld7"},
        {"İ", "i\xCC\x87"},
        {"Straße", "straße"},
        {"½ Ⅻ", "½ⅻ"},
        {"—", ""},
        // Each character as it maps alone: a capital sigma at the end of a word is no final sigma here.
        {"ΟΔΟΣ", "οδοσ"},
        {"ΣΑΣ x", "σασx"},
        {"ÉcoleÀ-b", "écoleàb"},
    };
    for (const auto& [text, normalised] : cases) {
        EXPECT_EQ(normal(text), normalised) << text;
    }
    // A long text of mixed letters comes out whole, in order.
    std::string mixed, lower;
    for (int i = 0; i < 100'000; ++i) {
        mixed += "ÉA·Σ1İ";
        lower += "éaσ1i\xCC\x87";
    }
    EXPECT_EQ(normal(mixed), lower);
}

TEST(ExcelText, HeadersAndTypeNames) {
    const auto list = columns();
    ASSERT_EQ(list.size(), 70U);
    EXPECT_EQ(list[9].key, "accountId");
    EXPECT_EQ(list[49].key, "zoneId");
    EXPECT_EQ(list[69].header, "Extra veld 20");
    const std::pair<std::string, std::optional<std::string>> headers[] = {
        {"Naam", "title"},           {"E-mail", "username"},
        {"Categorie", "type"},       {"Private key", "privateKey"},
        {"extra:6", "extra:6"},      {"Extra veld 7", "extra:6"},
        {"Gewijzigd", std::nullopt}, {"id", std::nullopt},
    };
    for (const auto& [header, column] : headers) {
        EXPECT_EQ(key(header, list), column) << header;
    }
    const std::pair<std::string, std::string> types[] = {
        {"Wi-Fi netwerk", "wifi"},
        {"Beveiligde notities", "note"},
        {"Streaming en TV", "streaming"},
        {"-", "login"},
        {"", "login"},
        {"Kluis", "Kluis"},
    };
    for (const auto& [text, type] : types) {
        EXPECT_EQ(kind(text), type) << text;
    }
}

TEST(ExcelText, CellReferencesWithinTheSheet) {
    const std::pair<std::string, bool> cases[] = {
        {"A1", true},   {"CB2001", true}, {"$B$3", true},   {"cb1", true},
        {"CC1", false}, {"A0", false},    {"A2002", false}, {"1A", false},
        {"A", false},   {"A1B", false},   {"", false},      {"A99999999999", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(cell_ref(text).has_value(), valid) << text;
    }
}

TEST(ExcelText, NumbersInPlainDecimalNotationWithTheFewestDigits) {
    const std::pair<double, std::string> cases[] = {
        {22.0, "22"},
        {0.5, "0.5"},
        {46000, "46000"},
        {12, "12"},
        {1e20, "100000000000000000000"},
        {0.1, "0.1"},
        {-0.0, "0"},
        {-2.25, "-2.25"},
        {1.5e-07, "0.00000015"},
        {123.456, "123.456"},
        // The digits that identify the value, not the digits of its binary value written out.
        {1.23456789012346E+018, "1234567890123460000"},
        {1.234567890123457e+17, "123456789012345700"},
        {9007199254740993.0, "9007199254740992"},
        {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
        {std::numeric_limits<double>::denorm_min(), "0." + std::string(323, '0') + "5"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(number_text(value), text) << value;
    }
}

} // namespace
