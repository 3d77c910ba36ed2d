/*
 * Builds the workbook as XML strings, one builder per package part, and hands the seven parts to
 * write_archive. The list is validated first, and the item sheet is made from the validated
 * result; its builder is the only one that can fail, as the others produce fixed text. The parts
 * refer to one another by path, relationship id and position in a list, so a change in one builder
 * often needs a matching change in another. Cell text goes through append_cell, which does the
 * escaping.
 */
#include "app/src/excel/export.h"

#include "app/src/excel/cells.h"
#include "app/src/excel/columns.h"
#include "app/src/excel/escape.h"
#include "app/src/excel/writer.h"
#include "app/src/messages/excel.h"
#include "vesmar-core/src/formats/utf16.h"
#include "vesmar-core/src/items/entries.h"

#include <array>

namespace vesmar_app::excel {
namespace {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::SecureString;

// Cell formats, as indexes of the style part's cell formats.
constexpr std::string_view kHeaderFormat = "1";
// Points at the third cell format in styles(), which uses number format 49, the built-in text
// format. A spreadsheet then keeps what is typed into such a cell as text, so 0012 does not turn
// into 12.
constexpr std::string_view kTextFormat = "2";

constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                             "\n";
constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Each element becomes one row in column A of the second sheet. Adjacent literals without a comma
// join into one row, and the array size has to follow when a row is added.
constexpr std::array<std::string_view, 8> kReadMe = {
    "Vesmar — Excel-uitwisseling",
    "Dit bestand bevat leesbare wachtwoorden en geheime gegevens. Bewaar het zorgvuldig en verwijder het na "
    "het overzetten.",
    "Gebruik voor reservekopieën de versleutelde Vesmar-back-up (.vesmar.json).",
    "Voor import: gebruik het tabblad Items, één item per rij. Bewaar wachtwoorden en codes als tekst, "
    "zonder "
    "formules.",
    "Vereist: Titel. Optioneel: Type, Gebruikersnaam, Wachtwoord, Website, Notities, Favoriet en de overige "
    "veldkolommen.",
    "Type: login, note, serial, server, api, database, wifi, router, email, internet, streaming, cloudflare, "
    "custom.",
    "Extra veld 1 t/m 20 bewaren elk een extra veld als JSON, inclusief naam, waarde en geheimmarkering. Ook "
    "geheime extra velden zijn in Excel leesbaar.",
    "Import voegt nieuwe items toe; bestaande items blijven bewaard. Een Excel-bestand bevat geen "
    "kluissleutel "
    "of hoofdwachtwoord.",
};

// Columns count from 1 and the letters have no zero digit, so one is subtracted before each
// division. Column 28 gives B from 27 % 26 = 1, then n becomes 27 / 26 = 1 and gives A, which
// makes AB. Column 26 gives Z and stops, because 25 / 26 is 0. Column 0 would give an empty name.
std::string column_letters(std::size_t column) {
    std::string letters;
    for (std::size_t n = column; n > 0; n = (n - 1) / 26) {
        // The last letter is found first, so each further one goes in front.
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return letters;
}

std::string cell_name(std::size_t column, std::size_t row) {
    return column_letters(column) + std::to_string(row);
}

// One text cell; an empty text leaves the cell blank, still carrying its format.
void append_cell(SecureString& out, std::size_t column, std::size_t row, std::string_view format,
                 std::string_view text) {
    out += "<c r=\"" + cell_name(column, row) + "\"";
    if (!format.empty()) {
        out += " s=\"";
        out += format;
        out += "\"";
    }
    // The format is already written here, so a blank cell keeps its style and gets neither a type
    // nor a text element.
    if (text.empty()) {
        out += "/>";
        return;
    }
    // An inline string holds the text in the sheet itself, so the package needs no shared strings
    // part. Without the preserve attribute, spaces at the start or end of a value could be lost.
    out += R"( t="inlineStr"><is><t xml:space="preserve">)";
    // Two layers of escaping: escape_text handles characters XML cannot keep, then append_xml_text
    // handles markup characters. A carriage return leaves as _x000D_, and a literal _x0041 leaves
    // as _x005F_x0041, so it is not taken for the start of an escape.
    append_xml_text(out, escape_text(text));
    out += "</t></is></c>";
}

// Works row by row and from left to right, so the error returned belongs to the topmost failing
// item and its leftmost failing column. The partly built sheet is dropped.
Result<SecureString> items_sheet(const Json& items, const std::vector<Column>& list) {
    const std::string last_column = column_letters(list.size());
    // The header takes row 1: three items end at row 4, and an empty list ends at row 1.
    const std::size_t last_row = items.size() + 1;
    SecureString out;
    // An estimate to limit regrowth, not a bound. An empty formatted cell such as AB12 takes 19
    // bytes, so 24 covers it; longer texts make the buffer grow.
    out.reserve(64 * 1024 + items.size() * list.size() * 24);
    out += kXmlDeclaration;
    out += "<worksheet xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" + std::string(kRelationships) + "\">";
    // The worksheet schema fixes the order of these elements: dimension, views, row defaults,
    // columns, data, filter. Keep that order when adding one.
    out += "<dimension ref=\"A1:" + last_column + std::to_string(last_row) + "\"/>";
    // Header row and the Type and Titel columns stay in view while the rest scrolls.
    out += R"(<sheetViews><sheetView tabSelected="1" workbookViewId="0">)"
           R"(<pane xSplit="2" ySplit="1" topLeftCell="C2" activePane="bottomRight" state="frozen"/>)"
           R"(<selection pane="topRight"/><selection pane="bottomLeft"/>)"
           R"(<selection pane="bottomRight" activeCell="C2" sqref="C2"/></sheetView></sheetViews>)";
    out += R"(<sheetFormatPr defaultRowHeight="15"/>)";
    out += "<cols>";
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        // Minimum and maximum are the same, so each element sets one column. The wide one is
        // chosen by position, index 5 or column F, and not by key: reordering columns() leaves the
        // width at F.
        out += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + (i == 5 ? "48" : "26") +
               "\" customWidth=\"1\"/>";
    }
    out += "</cols><sheetData>";
    // 40 pixels are 30 points.
    out += R"(<row r="1" ht="30" customHeight="1">)";
    for (std::size_t i = 0; i < list.size(); ++i) {
        append_cell(out, i + 1, 1, kHeaderFormat, list[i].header);
    }
    out += "</row>";
    for (std::size_t r = 0; r < items.size(); ++r) {
        // Index 0 lands on row 2, directly below the header.
        out += "<row r=\"" + std::to_string(r + 2) + "\">";
        for (std::size_t i = 0; i < list.size(); ++i) {
            auto text = cell_text(items[r], list[i].key);
            if (!text) {
                return std::unexpected(text.error());
            }
            // The limit applies to the text before escaping and counts UTF-16 units, not bytes: a
            // character above U+FFFF counts as two. A text of exactly kMaxCellUnits still passes.
            if (vesmar_core::utf16_units(*text) > kMaxCellUnits) {
                return fail(messages::kCellTooLong);
            }
            append_cell(out, i + 1, r + 2, kTextFormat, *text);
        }
        out += "</row>";
    }
    out += "</sheetData>";
    // The filter spans the header and all item rows; with no items there is nothing to filter, so
    // it is left out.
    if (!items.empty()) {
        out += "<autoFilter ref=\"A1:" + last_column + std::to_string(last_row) + "\"/>";
    }
    out += "</worksheet>";
    return out;
}

SecureString read_me_sheet() {
    SecureString out(kXmlDeclaration);
    out += "<worksheet xmlns=\"" + std::string(kMain) + "\">";
    out += "<dimension ref=\"A1:A" + std::to_string(kReadMe.size()) + "\"/>";
    out += R"(<cols><col min="1" max="1" width="100" customWidth="1"/></cols><sheetData>)";
    for (std::size_t r = 0; r < kReadMe.size(); ++r) {
        out += "<row r=\"" + std::to_string(r + 1) + "\">";
        // The empty format makes append_cell omit the style attribute, so these cells fall back to
        // format 0.
        append_cell(out, 1, r + 1, "", kReadMe[r]);
        out += "</row>";
    }
    out += "</sheetData></worksheet>";
    return out;
}

// Entries are referred to by their position. The header format takes font 1 and fill 2, the bold
// font and the solid fill; fills 0 and 1 are the two that spreadsheets reserve. Inserting an entry
// earlier in a list shifts the later indexes, and each count attribute must match its list.
SecureString styles() {
    SecureString out(kXmlDeclaration);
    out += "<styleSheet xmlns=\"" + std::string(kMain) + "\">";
    out +=
        R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font>)"
        R"(<font><b/><sz val="11"/><color rgb="FFF6E8C9"/><name val="Calibri"/><family val="2"/></font></fonts>)"
        R"(<fills count="3"><fill><patternFill patternType="none"/></fill>)"
        R"(<fill><patternFill patternType="gray125"/></fill>)"
        R"(<fill><patternFill patternType="solid"><fgColor rgb="FF51402A"/><bgColor indexed="64"/></patternFill></fill></fills>)"
        R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
        R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
        R"(<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
        R"(<xf numFmtId="0" fontId="1" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1" applyAlignment="1">)"
        R"(<alignment wrapText="1"/></xf>)"
        R"(<xf numFmtId="49" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>)"
        R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
        "</styleSheet>";
    return out;
}

// The defaults go by file extension and the overrides by full part name, with a leading slash that
// the archive paths in export_items lack. A new sheet needs an override here, a relationship and
// an archive entry.
SecureString content_types() {
    SecureString out(kXmlDeclaration);
    out +=
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
        R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
        R"(<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
        R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
        "</Types>";
    return out;
}

// The entry point of the package: a reader follows this relationship to find the workbook part.
SecureString package_relationships() {
    SecureString out(kXmlDeclaration);
    out +=
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
        "</Relationships>";
    return out;
}

// The ids rId1 and rId2 must match those in workbook_relationships. Items is tab 0, which agrees
// with the selected tab set in items_sheet.
SecureString workbook() {
    SecureString out(kXmlDeclaration);
    out += "<workbook xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" + std::string(kRelationships) + "\">";
    out += R"(<bookViews><workbookView activeTab="0"/></bookViews><sheets>)"
           R"(<sheet name="Items" sheetId="1" r:id="rId1"/><sheet name="Lees mij" sheetId="2" r:id="rId2"/>)"
           "</sheets></workbook>";
    return out;
}

// Targets are relative to the xl folder, so worksheets/sheet1.xml means xl/worksheets/sheet1.xml.
// The style part is found by its relationship type, so workbook() does not mention rId3.
SecureString workbook_relationships() {
    SecureString out(kXmlDeclaration);
    const std::string base = std::string(kRelationships) + "/";
    out += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    out += "<Relationship Id=\"rId1\" Type=\"" + base + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    out += "<Relationship Id=\"rId2\" Type=\"" + base + "worksheet\" Target=\"worksheets/sheet2.xml\"/>";
    out += "<Relationship Id=\"rId3\" Type=\"" + base + "styles\" Target=\"styles.xml\"/>";
    out += "</Relationships>";
    return out;
}

} // namespace

Result<vesmar_core::SecretBytes> export_items(const Json& items) {
    auto valid = vesmar_core::validate_entries(items);
    if (!valid) {
        return std::unexpected(valid.error());
    }
    const auto list = columns();
    // Built before the fixed parts, so a refused item ends the export before those are made.
    auto sheet = items_sheet(*valid, list);
    if (!sheet) {
        return std::unexpected(sheet.error());
    }
    const SecureString parts[] = {content_types(), package_relationships(),
                                  workbook(),      workbook_relationships(),
                                  styles(),        read_me_sheet()};
    // The pairing is by index: the read-me text is last in parts but becomes sheet2, while the
    // item sheet becomes sheet1, as the relationships expect.
    const std::array<ArchiveEntry, 7> entries = {{
        {"[Content_Types].xml", parts[0]},
        {"_rels/.rels", parts[1]},
        {"xl/workbook.xml", parts[2]},
        {"xl/_rels/workbook.xml.rels", parts[3]},
        {"xl/styles.xml", parts[4]},
        {"xl/worksheets/sheet1.xml", *sheet},
        {"xl/worksheets/sheet2.xml", parts[5]},
    }};
    return write_archive(entries);
}

} // namespace vesmar_app::excel
