// Spreadsheet export and import of a 2,000-item vault; the import of the worst workbooks the safety
// pre-check admits, each to be read within a second and 300 MB (the most item text the reader's budget
// allows, every row an item, beside the most inflated parts the archive limits allow; the most text the
// header, type and favourite matching must normalise; every part the reader reads declared ISO-8859-1,
// and a header of millions of letters in one; tags of millions of attribute names; elements nested
// millions deep; millions of ampersands) and of the hostile workbooks it must refuse in bounded memory
// (one long shared string shown in thousands of cells); the pre-check alone on the largest archive it
// lets through and on a bomb whose parts lie about their sizes. Reports wall time and the peak resident
// memory of each; results go to bench-results/bench_spreadsheet.json unless --benchmark_out says otherwise.
// Run one benchmark at a time (--benchmark_filter) for peaks that belong to it alone.
#include "app/src/excel/export.h"
#include "app/src/excel/import.h"
#include "app/src/excel/preflight.h"
#include "app/src/excel/writer.h"
#include "app/src/platform/clock.h"
#include "bench/peak_memory.h"
#include "bench/results_main.h"
#include "vesmar-core/src/crypto/uuid.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vesmar_core::Json;
using vesmar_core::SecureString;

// 2,000 server items with every field, three extra fields and a few hundred bytes of notes each.
Json vault_items() {
    Json items = Json::array();
    for (int i = 0; i < 2000; ++i) {
        Json item = {{"id", vesmar_core::crypto::random_uuid()},
                     {"type", "server"},
                     {"title", "Server " + std::to_string(i)},
                     {"username", "admin"},
                     {"password", "p_x0041_" + std::to_string(i * 7919)},
                     {"url", "https://host" + std::to_string(i) + ".example.org"},
                     {"notes", std::string(300, 'n') + "\r\n"},
                     {"createdAt", "2026-12-05T09:04:07Z"},
                     {"updatedAt", "2026-12-05T09:04:07Z"},
                     {"favorite", i % 2 == 0}};
        item["fields"] = {{"host", "10.0.0.1"},
                          {"port", "22"},
                          {"protocol", "ssh"},
                          {"privateKey", std::string(1200, 'k')},
                          {"provider", "acme"}};
        Json extras = Json::array();
        for (int e = 0; e < 3; ++e) {
            extras.push_back({{"id", vesmar_core::crypto::random_uuid()},
                              {"label", "Extra"},
                              {"value", "waarde"},
                              {"secret", true}});
        }
        item["extraFields"] = std::move(extras);
        items.push_back(std::move(item));
    }
    return items;
}

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kPackageRels = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

using Parts = std::vector<std::pair<std::string, SecureString>>;

// A workbook of one sheet "Items" whose sheetData is `rows`, with a shared-strings part when `strings`
// holds any, and `more` parts after them.
Parts workbook(const SecureString& rows, const std::vector<SecureString>& strings = {}, Parts more = {}) {
    std::string links = "<Relationships xmlns=\"" + kPackageRels + "\"><Relationship Id=\"rId1\" Type=\"" +
                        kRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    if (!strings.empty()) {
        links +=
            "<Relationship Id=\"rId2\" Type=\"" + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    }
    links += "</Relationships>";
    Parts parts = {
        {"_rels/.rels",
         SecureString("<Relationships xmlns=\"" + kPackageRels + "\"><Relationship Id=\"rId1\" Type=\"" +
                      kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")},
        {"xl/workbook.xml",
         SecureString("<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                      "\"><sheets><sheet name=\"Items\" r:id=\"rId1\"/></sheets></workbook>")},
        {"xl/_rels/workbook.xml.rels", SecureString(links)},
    };
    SecureString sheet("<worksheet xmlns=\"" + kMain + "\"><sheetData>");
    sheet += rows;
    sheet += "</sheetData></worksheet>";
    parts.emplace_back("xl/worksheets/sheet1.xml", std::move(sheet));
    if (!strings.empty()) {
        SecureString shared("<sst xmlns=\"" + kMain + "\">");
        for (const auto& text : strings) {
            shared += "<si><t>";
            shared += text;
            shared += "</t></si>";
        }
        shared += "</sst>";
        parts.emplace_back("xl/sharedStrings.xml", std::move(shared));
    }
    for (auto& part : more) {
        parts.push_back(std::move(part));
    }
    return parts;
}

vesmar_core::SecretBytes zipped(const Parts& parts) {
    std::vector<vesmar_app::excel::ArchiveEntry> list;
    for (const auto& [name, content] : parts) {
        list.push_back({name, content});
    }
    return std::move(*vesmar_app::excel::write_archive(list));
}

// What a part may hold beside the little that wraps it: four such parts come within 40,000 bytes of the
// 64,000,000 the archive may inflate to.
constexpr std::size_t kNearlyAPart = 15'990'000;

// A part of `size` bytes of white space in one element.
SecureString filler(std::size_t size) {
    SecureString text = "<a>";
    text.append(size - 7, ' ');
    text += "</a>";
    return text;
}

SecureString inline_cell(std::string_view text) {
    SecureString cell = "<c t=\"inlineStr\"><is><t>";
    cell += text;
    cell += "</t></is></c>";
    return cell;
}

SecureString shared_cell(int index) {
    return SecureString("<c t=\"s\"><v>" + std::to_string(index) + "</v></c>");
}

// The small valid workbook of the pre-check cases, plus `parts` XML parts of `size` bytes of white space
// each; with `lie`, those parts claim 100 bytes each.
vesmar_core::SecretBytes archive(int parts, std::size_t size, bool lie) {
    Parts more;
    for (int i = 0; i < parts; ++i) {
        more.emplace_back("xl/filler" + std::to_string(i) + ".xml", filler(size));
    }
    auto bytes = zipped(workbook(SecureString("<row r=\"1\">") + inline_cell("Titel") +
                                     "</row><row r=\"2\">" + inline_cell("a") + "</row>",
                                 {}, std::move(more)));
    if (lie) {
        // Every filler part claims 100 bytes, in its local header and in the central directory.
        auto* data = bytes.data();
        for (std::size_t at = 0; at + 46 < bytes.size(); ++at) {
            const bool central =
                data[at] == 'P' && data[at + 1] == 'K' && data[at + 2] == 1 && data[at + 3] == 2;
            const bool local =
                data[at] == 'P' && data[at + 1] == 'K' && data[at + 2] == 3 && data[at + 3] == 4;
            const std::size_t name_at = central ? at + 46 : at + 30;
            const std::size_t size_at = central ? at + 24 : at + 22;
            if ((central || local) &&
                std::string_view(reinterpret_cast<const char*>(data + name_at), 9) == "xl/filler") {
                data[size_at] = 100;
                data[size_at + 1] = data[size_at + 2] = data[size_at + 3] = 0;
            }
        }
    }
    return bytes;
}

// The most item text the reader's budget admits, every row of it an item: 2,000 server rows showing
// shared strings of 5,000 bytes of notes, 2,500 of private key and 380 of host (some 15,780,000 bytes of
// text in all, against the budget of 16,000,000), in an archive whose inflated parts come to nearly
// 64,000,000 bytes with four filler parts that the pre-check scans and the import holds while it reads.
vesmar_core::SecretBytes worst_items() {
    SecureString rows = "<row>";
    for (const auto header : {"Type", "Titel", "Notities", "privateKey", "host"}) {
        rows += inline_cell(header);
    }
    rows += "</row>";
    for (int i = 0; i < 2000; ++i) {
        rows += "<row>" + inline_cell("server") + inline_cell(std::to_string(i)) + shared_cell(0) +
                shared_cell(1) + shared_cell(2) + "</row>";
    }
    const std::vector<SecureString> strings = {SecureString(5'000, 'n'), SecureString(2'500, 'k'),
                                               SecureString(380, 'h')};
    Parts more;
    for (int i = 0; i < 4; ++i) {
        more.emplace_back("xl/filler" + std::to_string(i) + ".xml", filler(15'900'000));
    }
    return zipped(workbook(rows, strings, std::move(more)));
}

// The most text the import must normalise: every row's type is 7,950 bytes of hyphens and "server",
// which the type names read as a server (15,900,000 bytes in all).
vesmar_core::SecretBytes worst_names() {
    SecureString rows = "<row>" + inline_cell("Type") + inline_cell("Titel") + "</row>";
    for (int i = 0; i < 2000; ++i) {
        rows += "<row>" + shared_cell(0) + inline_cell(std::to_string(i)) + "</row>";
    }
    return zipped(workbook(rows, {SecureString(7'944, '-') + "server"}));
}

// One long shared string shown in `cells` cells, `per_row` a row.
vesmar_core::SecretBytes shared_string(std::size_t length, int cells, int per_row) {
    SecureString rows;
    for (int i = 0; i < cells; i += per_row) {
        rows += "<row>";
        for (int j = 0; j < per_row; ++j) {
            rows += shared_cell(0);
        }
        rows += "</row>";
    }
    return zipped(workbook(rows, {SecureString(length, 'x')}));
}

vesmar_core::SecretBytes deep_styles(std::size_t opened, std::size_t closed) {
    SecureString styles;
    styles.reserve(opened * 3 + closed * 4);
    for (std::size_t i = 0; i < opened; ++i) {
        styles += "<a>";
    }
    for (std::size_t i = 0; i < closed; ++i) {
        styles += "</a>";
    }
    Parts more;
    more.emplace_back("xl/styles.xml", std::move(styles));
    return zipped(
        workbook(SecureString("<row>") + inline_cell("Titel") + "</row><row>" + inline_cell("a") + "</row>",
                 {}, std::move(more)));
}

// The same workbook as `workbook` with every part declared ISO-8859-1 and led by a comment of
// `filler` bytes of é (0xE9), which the reader decodes with the rest of the part.
Parts latin1(Parts parts, std::size_t filler) {
    for (auto& [name, content] : parts) {
        SecureString declared = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!--";
        declared.append(filler, '\xE9');
        declared += "-->";
        declared += content;
        content = std::move(declared);
    }
    return parts;
}

// The four parts the reader reads, each within a few bytes of a part's limit and together of the
// archive's, all ISO-8859-1.
vesmar_core::SecretBytes latin1_parts() {
    return zipped(latin1(
        workbook(SecureString("<row>") + inline_cell("Titel") + "</row><row>" + inline_cell("a") + "</row>"),
        kNearlyAPart));
}

// A header of 7,990,000 É in a sheet declared ISO-8859-1 (15,980,000 bytes once read): every letter is
// lower-cased before the header is found to name no column.
vesmar_core::SecretBytes latin1_header() {
    SecureString header(7'990'000, '\xC9');
    return zipped(latin1(workbook(SecureString("<row>") + inline_cell("Titel") + inline_cell(header) +
                                  "</row><row>" + inline_cell("a") + "</row>"),
                         0));
}

// Every row's favourite mark 3,970 letters É (7,940 bytes, 15,880,000 in all), normalised row by row
// and read as false.
vesmar_core::SecretBytes favourite_letters() {
    SecureString rows = "<row>" + inline_cell("Titel") + inline_cell("Favoriet") + "</row>";
    for (int i = 0; i < 2000; ++i) {
        rows += "<row>" + inline_cell(std::to_string(i)) + shared_cell(0) + "</row>";
    }
    SecureString letters;
    for (int i = 0; i < 3'970; ++i) {
        letters += "\xC3\x89";
    }
    return zipped(workbook(rows, {letters}));
}

// An attribute name for `n`: a letter, then `n` / 52 in base 62, so that every name differs.
std::string attribute_name(std::size_t n) {
    static constexpr std::string_view kDigits =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name(1, kDigits[n % 52]);
    for (n /= 52; n > 0; n /= 62) {
        name += kDigits[n % 62];
    }
    return name;
}

// The small workbook of one item, some of whose tags carry distinct attribute names behind `prefix`, up
// to nearly a part each, where both the pre-check and the reader read them: the item's cell, which the
// pre-check reads for a repeated name and the reader for its reference and type; the sheet's entry in
// the workbook, which the reader walks for its name and relationship id; and, with four parts, the
// sheet's relationship, which the reader walks for its type, id and target. With three parts the third
// is another worksheet, which only the pre-check reads.
vesmar_core::SecretBytes many_attributes(std::string_view prefix, int parts_in_all) {
    SecureString attributes;
    for (std::size_t i = 0; attributes.size() + prefix.size() + 8 < kNearlyAPart; ++i) {
        attributes += ' ';
        attributes += prefix;
        attributes += attribute_name(i);
        attributes += "=\"\"";
    }
    auto parts =
        workbook(SecureString("<row>") + inline_cell("Titel") + "</row><row>" + inline_cell("a") + "</row>");
    // Behind the name of the tag that `start` (its "<", its name and a space) begins.
    const auto add_to = [&](SecureString& part, std::string_view start, std::size_t occurrence) {
        std::size_t at = part.find(start);
        for (std::size_t i = 0; i < occurrence; ++i) {
            at = part.find(start, at + 1);
        }
        part.insert(at + start.size() - 1, attributes);
    };
    add_to(parts[3].second, "<c ", 1);
    add_to(parts[1].second, "<sheet ", 0);
    if (parts_in_all >= 4) {
        add_to(parts[2].second, "<Relationship ", 0);
    } else {
        parts.emplace_back("xl/worksheets/sheet2.xml", SecureString("<worksheet") + attributes + "/>");
    }
    return zipped(parts);
}

// The small workbook of one item whose worksheet's rows are followed by elements nested as deep as
// nearly a part holds, every one closed, and three more worksheets of as many unclosed ones, which
// only the pre-check reads, to the end of the text.
vesmar_core::SecretBytes deep_sheets() {
    auto parts =
        workbook(SecureString("<row>") + inline_cell("Titel") + "</row><row>" + inline_cell("a") + "</row>");
    const std::size_t depth = kNearlyAPart / 7;
    SecureString nested;
    nested.reserve(depth * 7);
    for (std::size_t i = 0; i < depth; ++i) {
        nested += "<a>";
    }
    for (std::size_t i = 0; i < depth; ++i) {
        nested += "</a>";
    }
    auto& sheet = parts[3].second;
    sheet.insert(sheet.rfind('<'), nested);
    for (int i = 2; i <= 4; ++i) {
        SecureString open;
        for (std::size_t level = 0; level < kNearlyAPart / 3; ++level) {
            open += "<a>";
        }
        parts.emplace_back("xl/worksheets/sheet" + std::to_string(i) + ".xml", std::move(open));
    }
    return zipped(parts);
}

void report_peak(benchmark::State& state, const vesmar_bench::Peak& peak, std::size_t bytes) {
    peak.report(state);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_Export(benchmark::State& state) {
    const Json items = vault_items();
    vesmar_bench::Peak peak;
    std::size_t size = 0;
    for (auto _ : state) {
        peak.start();
        auto bytes = vesmar_app::excel::export_items(items);
        peak.stop();
        size = bytes ? bytes->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    report_peak(state, peak, size);
}

// Imports `file` and reports its peak; `items` is how many items it must give, 0 for a refusal.
void import_case(benchmark::State& state, const vesmar_core::SecretBytes& file, std::size_t items) {
    const vesmar_app::SystemClock clock;
    vesmar_bench::Peak peak;
    for (auto _ : state) {
        peak.start();
        auto answer = vesmar_app::excel::import_items(file.span(), clock);
        peak.stop();
        if (items == 0 ? answer.has_value() : (!answer || answer->size() != items)) {
            state.SkipWithError(answer ? "the import gave another answer"
                                       : std::string(answer.error()).c_str());
        }
        benchmark::DoNotOptimize(answer);
    }
    report_peak(state, peak, file.size());
}

// The ordinary case: the workbook the export writes of a 2,000-item vault.
void BM_Import(benchmark::State& state) {
    import_case(state, *vesmar_app::excel::export_items(vault_items()), 2000);
}

void BM_ImportWorstAdmittedItems(benchmark::State& state) {
    import_case(state, worst_items(), 2000);
}

void BM_ImportWorstAdmittedNames(benchmark::State& state) {
    import_case(state, worst_names(), 2000);
}

void BM_ImportFavouriteLetters(benchmark::State& state) {
    import_case(state, favourite_letters(), 2000);
}

void BM_ImportLatin1Parts(benchmark::State& state) {
    import_case(state, latin1_parts(), 1);
}

void BM_ImportLatin1Header(benchmark::State& state) {
    import_case(state, latin1_header(), 0);
}

// Some 1,900,000 names in each of three tags: distinct short names compress too little for a fourth to
// fit in the 8,000,000 bytes of a workbook.
void BM_ImportAttributeNames(benchmark::State& state) {
    import_case(state, many_attributes("_", 3), 1);
}

// Names that share their first ten bytes, so that telling them apart reads past them: some 880,000 in
// each of four tags.
void BM_ImportAttributeLongNames(benchmark::State& state) {
    import_case(state, many_attributes("pppppppppp", 4), 1);
}

// 2,284,285 levels in the sheet the reader reads, 5,330,000 in each of three more.
void BM_ImportSheetsNested(benchmark::State& state) {
    import_case(state, deep_sheets(), 1);
}

void BM_ImportSharedString1MBIn2000Cells(benchmark::State& state) {
    import_case(state, shared_string(1'000'000, 2000, 1), 0);
}

void BM_ImportSharedString15MBIn160000Cells(benchmark::State& state) {
    import_case(state, shared_string(15'000'000, 160'000, 80), 0);
}

// A title of 15,000,000 ampersands, none of them a reference: read as it stands, then refused.
void BM_ImportAmpersands(benchmark::State& state) {
    import_case(state,
                zipped(workbook(SecureString("<row>") + inline_cell("Titel") + "</row><row>" +
                                inline_cell(SecureString(15'000'000, '&')) + "</row>")),
                0);
}

void BM_ImportStyles5000000Unclosed(benchmark::State& state) {
    import_case(state, deep_styles(5'000'000, 0), 1);
}

void BM_ImportStyles2000000Closed(benchmark::State& state) {
    import_case(state, deep_styles(2'000'000, 2'000'000), 1);
}

void BM_PreflightWorstAllowed(benchmark::State& state) {
    const auto file = archive(4, 15'999'000, false);
    vesmar_bench::Peak peak;
    for (auto _ : state) {
        peak.start();
        auto answer = vesmar_app::excel::preflight(file.span());
        peak.stop();
        if (!answer) {
            state.SkipWithError("the worst allowed archive was refused");
        }
    }
    report_peak(state, peak, file.size());
}

void BM_PreflightLyingBomb(benchmark::State& state) {
    const auto file = archive(8, 15'999'000, true);
    vesmar_bench::Peak peak;
    for (auto _ : state) {
        peak.start();
        auto answer = vesmar_app::excel::preflight(file.span());
        peak.stop();
        if (answer) {
            state.SkipWithError("the bomb passed");
        }
    }
    report_peak(state, peak, file.size());
}

BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ImportWorstAdmittedItems)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportWorstAdmittedNames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportFavouriteLetters)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportLatin1Parts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportLatin1Header)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportAttributeNames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportAttributeLongNames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportSheetsNested)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportSharedString1MBIn2000Cells)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportSharedString15MBIn160000Cells)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_ImportAmpersands)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportStyles5000000Unclosed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportStyles2000000Closed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PreflightWorstAllowed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PreflightLyingBomb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return vesmar_bench::run_keeping_results(argc, argv, "bench_spreadsheet");
}
