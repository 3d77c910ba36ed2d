// The safety pre-check and the reader below the import: what the XML parser lets through and refuses in
// each part, how the reader decodes text, and the bounds that hold the reader's work to what the
// pre-check admits. Archives are built here byte for byte (entries stored, not deflated), so that a
// file can be made to exactly the size a case needs.
#include "app/src/excel/preflight.h"
#include "app/src/excel/reader.h"
#include "app/src/excel/xml.h"

#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vesmar_app::excel;

constexpr std::string_view kDamaged = "Het Excel-bestand is beschadigd.";
constexpr std::string_view kBadAttribute = "Ongeldige Excel-XML.";
constexpr std::string_view kOutsideRange = "Gebruik maximaal 2.000 items en 80 kolommen, vanaf rij 1.";
constexpr std::string_view kDoctype = "XML-documenttypen worden niet ondersteund.";
constexpr std::string_view kFormula =
    "Formules worden niet geïmporteerd. Plak eerst alleen de waarden als tekst in Excel.";

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

void put(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

// A ZIP archive of stored entries: 30 + name bytes before each entry's data, 46 + name in the central
// directory, 22 at the end.
std::vector<std::uint8_t> stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out;
    std::string directory;
    for (const auto& [name, data] : entries) {
        const auto offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = crc32(data);
        const auto size = static_cast<std::uint32_t>(data.size());
        const auto name_size = static_cast<std::uint32_t>(name.size());
        put(out, 0x04034B50, 4);
        put(out, 20, 2);
        put(out, 0, 2); // flags
        put(out, 0, 2); // stored
        put(out, 0, 4); // time and date
        put(out, crc, 4);
        put(out, size, 4);
        put(out, size, 4);
        put(out, name_size, 2);
        put(out, 0, 2);
        out += name;
        out += data;
        put(directory, 0x02014B50, 4);
        put(directory, 20, 2);
        put(directory, 20, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, 0, 4);
        put(directory, crc, 4);
        put(directory, size, 4);
        put(directory, size, 4);
        put(directory, name_size, 2);
        put(directory, 0, 2); // extra
        put(directory, 0, 2); // comment
        put(directory, 0, 2); // disk
        put(directory, 0, 2); // internal attributes
        put(directory, 0, 4); // external attributes
        put(directory, offset, 4);
        directory += name;
    }
    const auto directory_at = static_cast<std::uint32_t>(out.size());
    out += directory;
    put(out, 0x06054B50, 4);
    put(out, 0, 4);
    put(out, static_cast<std::uint32_t>(entries.size()), 2);
    put(out, static_cast<std::uint32_t>(entries.size()), 2);
    put(out, static_cast<std::uint32_t>(directory.size()), 4);
    put(out, directory_at, 4);
    put(out, 0, 2);
    return {out.begin(), out.end()};
}

std::optional<std::string> refusal(std::span<const std::uint8_t> file) {
    auto answer = preflight(file);
    return answer ? std::nullopt : std::optional<std::string>(std::string(answer.error()));
}

std::optional<std::string> part_refusal(const std::string& name, const std::string& content) {
    return refusal(stored_zip({{name, content}}));
}

std::string utf16(std::string_view ascii, bool big_endian) {
    std::string out;
    for (const char c : ascii) {
        out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return out;
}

std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

TEST(ExcelPreflight, TheFileSizeLimitIsEightMillionBytesExactly) {
    // A workbook padded with a picture that is never inflated, to the byte.
    const std::string sheet_name = "xl/worksheets/sheet1.xml";
    const std::string sheet = "<worksheet><sheetData/></worksheet>";
    const std::string picture_name = "xl/media/image1.png";
    const std::size_t overhead =
        2 * (30 + 46) + 2 * (sheet_name.size() + picture_name.size()) + sheet.size() + 22;
    for (const std::size_t size : {kMaxWorkbookBytes, kMaxWorkbookBytes + 1}) {
        const auto file =
            stored_zip({{sheet_name, sheet}, {picture_name, std::string(size - overhead, 'p')}});
        ASSERT_EQ(file.size(), size);
        EXPECT_EQ(refusal(file),
                  size == kMaxWorkbookBytes
                      ? std::nullopt
                      : std::optional<std::string>("Kies een Excel-bestand van maximaal 8 MB."));
    }
}

TEST(ExcelPreflight, WhatIsNoArchiveAsksForAWorkbookWithoutPassword) {
    const std::string text = "Titel;Wachtwoord\nBank;geheim\n";
    const std::vector<std::vector<std::uint8_t>> files = {{}, {text.begin(), text.end()}, {'P', 'K', 5, 6}};
    for (const auto& file : files) {
        EXPECT_EQ(refusal(file), "Kies een .xlsx-bestand zonder bestandswachtwoord.") << file.size();
    }
    EXPECT_EQ(refusal(stored_zip({})), std::nullopt); // an archive without entries is one
}

TEST(ExcelPreflight, PartsOutsideWorksheetsAreHeldToStructureOnly) {
    const std::pair<std::string, std::optional<std::string_view>> cases[] = {
        {"", std::nullopt},
        {"<?xml version=\"1.0\"?><!-- nothing else -->", std::nullopt},
        {"<styleSheet>&nbsp;&unknown;</styleSheet>", std::nullopt},
        {"<a/><b/>text after", std::nullopt},
        {"<styleSheet count=\"1\" count=\"2\"/>", std::nullopt},
        {"<styleSheet count>", std::nullopt},
        {"<a b='>'/>", std::nullopt},
        {"<a>unclosed at the end", std::nullopt},
        {"<a>\xc3 is no UTF-8, which is not looked at</a>", std::nullopt},
        {"<a></b>", kDamaged},
        {"</a>", kDamaged},
        {"<a><b></a></b>", kDamaged},
        {"<!-- open", kDamaged},
        {"<a><![CDATA[ open</a>", kDamaged},
        {"<?pi open", kDamaged},
        {"<a b=\"open/>", kDamaged},
        {"<!ELEMENT a>", kDamaged},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", kDoctype},
        {"<a/><!doctype a>", kDoctype},
    };
    for (const auto& [content, message] : cases) {
        EXPECT_EQ(part_refusal("xl/styles.xml", content), message) << content;
    }
}

TEST(ExcelPreflight, WorksheetAttributesAreCheckedInDocumentOrder) {
    const auto sheet = [](const std::string& data) {
        return "<worksheet><sheetData>" + data + "</sheetData></worksheet>";
    };
    const std::pair<std::string, std::optional<std::string_view>> cases[] = {
        {sheet("<row r=\"1\" spans=\"1:2\"><c r=\"A1\" t=\"s\"/></row>"), std::nullopt},
        {sheet("<row r = '1' >&nbsp;</row>"), std::nullopt},
        {sheet("") + "<second/>", std::nullopt},
        {sheet("<row r=\"1\" spans>"), kBadAttribute},
        {sheet("<row r=1>"), kBadAttribute},
        {sheet("<row r=\"1\" r=\"1\"/>"), kBadAttribute},
        {sheet("<row r=\"1\"s=\"2\"/>"), kBadAttribute},
        {sheet("<row =\"1\"/>"), kBadAttribute},
        // Each attribute gets its own tests before the next is read.
        {sheet("<c r=\"CC1\" r=\"A1\"/>"), kOutsideRange},
        {sheet("<c r=\"A1\" r=\"CC1\"/>"), kBadAttribute},
        {sheet("<c r=\"CC1\" t>"), kOutsideRange},
        {sheet("<x:c r=\"CC1\"/>"), kOutsideRange},
        {sheet("<c t=\"s\" x=\"1\" y=\"2\" z=\"3\" r=\"A1\" a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" "
               "h=\"\" "
               "i=\"\" j=\"\" k=\"\" l=\"\" m=\"\" n=\"\" x=\"4\" r=\"CC1\"/>"),
         kBadAttribute},
        // Markup inside a character data section or a comment is text.
        {sheet("<row><c><v><![CDATA[<f/>]]></v></c></row><!-- <f/> -->"), std::nullopt},
        {sheet("<row><c><f/></c></row>"), kFormula},
    };
    for (const auto& [content, message] : cases) {
        EXPECT_EQ(part_refusal("xl/worksheets/sheet1.xml", content), message) << content;
    }
}

TEST(ExcelPreflight, TheEncodingComesFromTheFirstBytes) {
    const std::string formula = "<?xml version=\"1.0\"?><worksheet><f/></worksheet>";
    const std::string cases[] = {
        "\xEF\xBB\xBF" + formula,
        "\xFF\xFE" + utf16(formula, false),
        "\xFE\xFF" + utf16(formula, true),
        utf16(formula, false),
        utf16(formula, true),
    };
    for (const auto& content : cases) {
        EXPECT_EQ(part_refusal("xl/worksheets/sheet1.xml", content), kFormula);
    }
    // A lone surrogate is no UTF-16 text.
    EXPECT_EQ(part_refusal("xl/styles.xml", "\xFF\xFE" + utf16("<a>", false) + std::string("\x00\xD8", 2)),
              kDamaged);
}

TEST(ExcelPreflight, ElementNamesEndWhereXmlEndsThem) {
    const auto sheet = [](const std::string& data) {
        return "<worksheet><sheetData><row><c>" + data + "</c></row></sheetData></worksheet>";
    };
    const std::pair<std::string, std::optional<std::string_view>> cases[] = {
        // A character that cannot stand in a name ends it: what follows is no attribute, and the
        // element is f all the same.
        {sheet("<f\x0c>1+1</f><v>2</v>"), kFormula},
        {sheet("<f/ ><v>2</v>"), kFormula},
        {sheet("<f\x01/>"), kFormula},
        {sheet("<x:f\xc2\xa0/>"), kFormula}, // a no-break space
        {sheet("<f\xff/>"), kFormula},       // no UTF-8 at all
        {sheet("<f\t/>"), kFormula},
        // Characters XML allows in a name belong to it.
        {sheet("<f\xc2\xb7/><f-1/><f.x/><fé/>"), std::nullopt},
        // After the name only white space, attributes, "/" and ">" may stand.
        {sheet("<v\x0c>2</v>"), kBadAttribute},
        {sheet("<v/ >2</v>"), kBadAttribute},
        {"<worksheet><sheetData><row\x0c r=\"1\"/></sheetData></worksheet>", kBadAttribute},
        // An attribute's name ends where XML ends it too, so the reference is still looked at.
        {"<worksheet><sheetData><row><c r=\"A1\" r\x0c=\"CC1\"/></row></sheetData></worksheet>",
         kBadAttribute},
        {"<worksheet><sheetData><row><c r\xc2\xa0=\"A1\"/></row></sheetData></worksheet>", kBadAttribute},
    };
    for (const auto& [content, message] : cases) {
        EXPECT_EQ(part_refusal("xl/worksheets/sheet1.xml", content), message) << content;
    }
    // Outside a worksheet tags are held to their structure alone, but an end tag holds nothing but its
    // name.
    EXPECT_EQ(part_refusal("xl/styles.xml", "<a\x0c></a>"), std::nullopt);
    EXPECT_EQ(part_refusal("xl/styles.xml", "<a\x0c></a\x0c>"), kDamaged);
    EXPECT_EQ(part_refusal("xl/styles.xml", "<a></a/>"), kDamaged);
    // In a part declared ISO-8859-1 a name is made of that encoding's characters.
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    EXPECT_EQ(part_refusal("xl/styles.xml", latin1 + "<a\xE9></a\xE9>"), std::nullopt);
    EXPECT_EQ(part_refusal("xl/worksheets/sheet1.xml", latin1 + "<worksheet\xE9 \xE9=\"1\"/>"), std::nullopt);
    EXPECT_EQ(part_refusal("xl/worksheets/sheet1.xml", latin1 + "<worksheet><f\xA0/></worksheet>"), kFormula);
}

TEST(ExcelPreflight, ElementsNestAsDeepAsThePartGoes) {
    const auto nested = [](std::size_t depth, std::string_view inner, std::string_view close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) {
            text += "<a>";
        }
        text += inner;
        for (std::size_t i = 0; i < depth; ++i) {
            text += close;
        }
        return text;
    };
    for (const std::size_t depth : {std::size_t{257}, std::size_t{100'000}}) {
        EXPECT_EQ(part_refusal("xl/styles.xml", nested(depth, "<a/>", "</a>")), std::nullopt) << depth;
        EXPECT_EQ(part_refusal("xl/styles.xml", nested(depth, "<a/>", "")), std::nullopt) << depth;
        EXPECT_EQ(part_refusal("xl/worksheets/sheet1.xml", nested(depth, "<f/>", "</a>")), kFormula) << depth;
        // The open elements are all remembered: the deepest end tag must still match.
        EXPECT_EQ(part_refusal("xl/styles.xml", nested(depth, "</b>", "</a>")), kDamaged) << depth;
        std::string unmatched = "<b>";
        unmatched += nested(depth, "", "</a>");
        unmatched += "</c>";
        EXPECT_EQ(part_refusal("xl/styles.xml", unmatched), kDamaged) << depth;
    }
}

// A tag of more attributes than are compared pairwise: the names are grouped eight bytes at a time, so
// the cases put the difference, and the repetition, on either side of each eighth byte.
TEST(ExcelPreflight, ARepeatedNameIsFoundAmongManyAttributes) {
    const auto tag = [](const std::vector<std::string>& names) {
        std::string attributes;
        for (const auto& name : names) {
            attributes += " " + name + "=\"\"";
        }
        return "<worksheet" + attributes + "/>";
    };
    std::vector<std::string> distinct;
    for (int i = 0; i < 3000; ++i) {
        distinct.push_back(std::to_string(i).insert(0, 1, 'n'));
    }
    const std::string shared(15, 'p');
    std::vector<std::string> long_names;
    for (int i = 0; i < 3000; ++i) {
        long_names.push_back(shared + std::to_string(i));
    }
    // Names that are each other's beginnings, a byte short of or past eight and sixteen bytes.
    std::vector<std::string> prefixes;
    for (std::size_t length = 1; length <= 24; ++length) {
        prefixes.push_back(std::string(length, 'q'));
    }
    const auto with = [](std::vector<std::string> names, std::size_t at, std::string name) {
        names.insert(names.begin() + static_cast<std::ptrdiff_t>(at), std::move(name));
        return names;
    };
    const std::pair<std::string, std::optional<std::string_view>> cases[] = {
        {tag(distinct), std::nullopt},
        {tag(long_names), std::nullopt},
        {tag(prefixes), std::nullopt},
        {tag(with(distinct, 3000, "n2999")), kBadAttribute},
        {tag(with(distinct, 17, "n0")), kBadAttribute},
        {tag(with(long_names, 2000, shared + "1999")), kBadAttribute},
        {tag(with(prefixes, 24, std::string(8, 'q'))), kBadAttribute},
        {tag(with(prefixes, 24, std::string(16, 'q'))), kBadAttribute},
        {tag(with(prefixes, 24, std::string(17, 'q'))), kBadAttribute},
    };
    for (const auto& [content, message] : cases) {
        EXPECT_EQ(part_refusal("xl/worksheets/sheet1.xml", content), message) << content.substr(0, 200);
    }
    // In document order: a range out of bounds before the first repetition answers, one after it does
    // not.
    const auto dimension = [&](std::size_t repeat_at) {
        auto names = with(distinct, repeat_at, "n5");
        std::string text = "<worksheet><dimension";
        for (std::size_t i = 0; i < names.size(); ++i) {
            text += (i == 1000 ? " ref=\"A1:CC1\" " : " ") + names[i] + "=\"\"";
        }
        return text + "/></worksheet>";
    };
    EXPECT_EQ(part_refusal("xl/worksheets/sheet1.xml", dimension(2000)), kOutsideRange);
    EXPECT_EQ(part_refusal("xl/worksheets/sheet1.xml", dimension(500)), kBadAttribute);
}

// Collects what the reader is told, text joined per element.
class Events final : public XmlHandler {
public:
    std::vector<std::string> texts;
    std::vector<std::string> values; // every attribute's decoded value
    std::optional<std::string_view> start(std::string_view, const Attributes& attributes) override {
        texts.emplace_back();
        attributes.each([&](std::string_view, std::string_view value) { values.emplace_back(value); });
        return std::nullopt;
    }
    std::optional<std::string_view> text(std::string_view data) override {
        texts.back() += data;
        return std::nullopt;
    }
};

std::optional<Events> read(const std::string& part) {
    Events events;
    if (!parse_xml(std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()), events,
                   XmlMode::Read)) {
        return std::nullopt;
    }
    return events;
}

TEST(ExcelReader, TextAndAttributeValuesAreDecodedAsXmlReadsThem) {
    const std::pair<std::string, std::string> texts[] = {
        {"<t>a&amp;b&lt;c&gt;&quot;&apos;</t>", "a&b<c>\"'"},
        {"<t>&#65;&#x42;&#x1F600;&#0067;</t>", "AB\xF0\x9F\x98\x80"
                                               "C"},
        {"<t>&#" + std::string(40, '0') + "65;</t>", "&#" + std::string(40, '0') + "65;"},
        // A reference is at most 32 bytes from its "&" to its ";", whatever stands before it.
        {"<t>&#" + std::string(27, '0') + "65;</t>", "A"},
        {"<t>&#" + std::string(28, '0') + "65;</t>", "&#" + std::string(28, '0') + "65;"},
        {"<t>" + std::string(100'000, '&') + "amp;&&lt;\r</t>", std::string(100'000, '&') + "&<\n"},
        {"<t>&amp&lt;&#65&#66;</t>", "&amp<&#65B"},
        {"<t>a&nbsp;b &amp c &#0; &#xD800; &#x110000; &#;</t>",
         "a&nbsp;b &amp c &#0; &#xD800; &#x110000; &#;"},
        {"<t>one\r\ntwo\rthree\n</t>", "one\ntwo\nthree\n"},
        {"<t><![CDATA[&amp;<b>\r\n]]></t>", "&amp;<b>\n"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>caf\xE9</t>", "caf\xC3\xA9"},
        {"<?xml version='1.0' encoding='iso-8859-1'?><t>" + repeated("ab\xFF\x7F", 100) + "</t>",
         repeated("ab\xC3\xBF\x7F", 100)},
        {"\xFF\xFE" + utf16("<t>&#233;x</t>", false), "\xC3\xA9x"},
        {"<t>\xC3\xA9</t>", "\xC3\xA9"},
    };
    for (const auto& [part, text] : texts) {
        const auto events = read(part);
        ASSERT_TRUE(events) << part;
        EXPECT_EQ(events->texts.at(0), text) << part;
    }
    const auto events =
        read("<a v=\" a\tb\r\nc&#10;&quot;&amp;\" w='&lt;' x='" + std::string(64, '&') + "\t;'/>");
    ASSERT_TRUE(events);
    EXPECT_EQ(events->values, (std::vector<std::string>{" a b c\n\"&", "<", std::string(64, '&') + " ;"}));
}

TEST(ExcelReader, RefusesWhatThePreCheckNeedNotLookAt) {
    const std::string refused[] = {
        "<t>\xC3</t>",                                           // not UTF-8
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><t/>", // an encoding it does not read
        "<t b/>",                                                // a malformed attribute in any part
        "<t>cut off",                                            // an element never closed
        "<t\x0c>x</t>",                                          // a character no tag may hold
    };
    for (const auto& part : refused) {
        EXPECT_FALSE(read(part)) << part;
    }
}

// A package of a workbook whose one sheet holds `sheet_data`, with `strings` as its shared strings.
Package package_of(const std::string& sheet_data, const std::vector<std::string>& strings) {
    std::string shared = "<sst>";
    for (const auto& text : strings) {
        shared += "<si><t>" + text + "</t></si>";
    }
    shared += "</sst>";
    const std::string sheet = "<worksheet><sheetData>" + sheet_data + "</sheetData></worksheet>";
    Package package;
    package.parts.push_back(
        {"xl/worksheets/sheet1.xml", vesmar_core::SecureString(sheet.data(), sheet.size()), true});
    package.parts.push_back(
        {"xl/sharedStrings.xml", vesmar_core::SecureString(shared.data(), shared.size()), false});
    return package;
}

// The workbook of package_of: its one sheet and its shared strings.
Workbook one_sheet() {
    Workbook workbook;
    workbook.sheet_count = 1;
    workbook.chosen = {"Items", "xl/worksheets/sheet1.xml"};
    workbook.shared_strings = "xl/sharedStrings.xml";
    return workbook;
}

TEST(ExcelReader, ASharedStringIsKeptOnceAndCountedAtEveryCell) {
    // Cells of one 1,000,000-byte string up to the most text a sheet may show, and one cell more.
    const std::string cell = "<c t=\"s\"><v>0</v></c>";
    const Workbook workbook = one_sheet();
    constexpr std::size_t kLength = 1'000'000;
    static_assert(kMaxSheetText % kLength == 0);
    for (const std::size_t cells : {kMaxSheetText / kLength, kMaxSheetText / kLength + 1}) {
        std::string row = "<row>";
        for (std::size_t i = 0; i < cells; ++i) {
            row += cell;
        }
        row += "</row>";
        const auto package = package_of(row, {std::string(kLength, 'x')});
        auto sheet = read_sheet(package, workbook, workbook.chosen);
        if (cells * kLength > kMaxSheetText) {
            ASSERT_FALSE(sheet);
            EXPECT_EQ(sheet.error(), "Het eerste tabblad kon niet worden gelezen.");
            continue;
        }
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->cells.size(), cells);
        const char* first = sheet->text(sheet->cells.begin()->second).data();
        for (const auto& [place, value] : sheet->cells) {
            EXPECT_EQ(sheet->text(value).data(), first);
            EXPECT_EQ(sheet->text(value).size(), kLength);
        }
    }
}

TEST(ExcelReader, NumbersAndTrueFalseAreReadAsASpreadsheetProgramReadsThem) {
    const Workbook workbook = one_sheet();
    const std::string largest = "17976931348623157" + std::string(292, '0');
    struct Case {
        std::string cell;
        CellKind kind;
        std::string text;
    };
    const Case cases[] = {
        {"<c><v>22</v></c>", CellKind::Number, "22"},
        {"<c><v> 5 </v></c>", CellKind::Number, "5"},
        {"<c><v>\n\t-0.5\r\n</v></c>", CellKind::Number, "-0.5"},
        {"<c><v>+7</v></c>", CellKind::Number, "7"},
        {"<c><v>1.797693134862316e+308</v></c>", CellKind::Number, largest}, // as openpyxl writes it
        {"<c><v>1.79769313486232E+308</v></c>", CellKind::Number, largest},
        {"<c><v>-1.797693134862316e+308</v></c>", CellKind::Number, "-" + largest},
        {"<c><v>1e-400</v></c>", CellKind::Number, "0"},
        {"<c t=\"b\"><v> 1 </v></c>", CellKind::Boolean, "true"},
        {"<c t=\"b\"><v>0</v></c>", CellKind::Boolean, "false"},
        // What no spreadsheet program reads as a number or as true or false is kept as its row's fault.
        {"<c><v/></c>", CellKind::Error, ""},
        {"<c><v>5 x</v></c>", CellKind::Error, "5 x"},
        {"<c><v>1.79769313486233e308</v></c>", CellKind::Error, "1.79769313486233e308"},
        {"<c><v>1e309</v></c>", CellKind::Error, "1e309"},
        {"<c><v>inf</v></c>", CellKind::Error, "inf"},
        {"<c><v>+-5</v></c>", CellKind::Error, "+-5"},
        {"<c><v>0x10</v></c>", CellKind::Error, "0x10"},
        {"<c t=\"b\"><v>TRUE</v></c>", CellKind::Error, "TRUE"},
        {"<c t=\"b\"><v/></c>", CellKind::Error, ""},
    };
    for (const auto& c : cases) {
        const auto package = package_of("<row>" + c.cell + "</row>", {});
        auto sheet = read_sheet(package, workbook, workbook.chosen);
        ASSERT_TRUE(sheet) << c.cell;
        ASSERT_EQ(sheet->cells.size(), 1U) << c.cell;
        const Cell& cell = sheet->cells.begin()->second;
        EXPECT_EQ(cell.kind, c.kind) << c.cell;
        EXPECT_EQ(sheet->text(cell), c.text) << c.cell;
    }
}

TEST(ExcelReader, RowsAndCellsWithoutReferenceCountOnPastTheBounds) {
    const Workbook workbook = one_sheet();
    const auto package =
        package_of("<row r=\"2001\"><c r=\"CB2001\" t=\"s\"><v>0</v></c><c t=\"s\"><v>0</v></c>"
                   "</row><row><c t=\"s\"><v>0</v></c></row>",
                   {"x"});
    auto sheet = read_sheet(package, workbook, workbook.chosen);
    ASSERT_TRUE(sheet);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
    for (const auto& [place, cell] : sheet->cells) {
        places.push_back(place);
    }
    EXPECT_EQ(places,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2001, 80}, {2001, 81}, {2002, 1}}));
}

} // namespace
