/*
 * Takes the bytes of a workbook through a chain of refusals and gives back its XML parts in
 * memory, or the message of the first check that fails. `inspect` settles file size, archive
 * format and entry count before its loop; inside the loop an entry is judged by name and declared
 * size first, and only then inflated, measured and parsed. `WorksheetScan` applies the row, column
 * and formula rules during that parse through `cell_ref`, which the reader calls too, so both
 * understand a reference alike. The totals run across the whole loop, so an entry can be refused
 * for what earlier ones used up.
 */
#include "app/src/excel/preflight.h"

#include "app/src/excel/xml.h"
#include "app/src/messages/excel.h"

#include <algorithm>
#include <memory>
#include <set>
#include <zip.h>

namespace vesmar_app::excel {
namespace {

using vesmar_core::fail;
using vesmar_core::Result;
using vesmar_core::SecureString;
using vesmar_core::Status;

// `zip_discard` frees the archive without writing anything back, along with the source it took
// over when it was opened.
struct ArchiveClose {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveClose>;
using EntryFile = std::unique_ptr<zip_file_t, FileClose>;

// Digits of at most 32 bits (leading zeros allowed), or nothing.
std::optional<std::uint64_t> decimal(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after every digit, so the value is below 2^32 before the next multiplication and
        // a digit string of any length cannot overflow 64 bits.
        if (value > 0xFFFF'FFFFULL) {
            return std::nullopt;
        }
    }
    return value;
}

// One leading plus is dropped, as the reader does for the same attribute: "+12" is row 12, while
// "++12" fails because `decimal` takes digits only.
bool row_number(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    const auto row = decimal(text);
    return row && *row >= 1 && *row <= kMaxRows;
}

// Every piece between colons must be a reference within bounds: "A1" and "A1:CB2001" pass, "A1:"
// fails on its empty last piece.
bool cell_range(std::string_view text) {
    for (std::size_t start = 0;;) {
        const auto colon = text.find(':', start);
        if (!cell_ref(text.substr(start, colon == std::string_view::npos ? colon : colon - start))) {
            return false;
        }
        if (colon == std::string_view::npos) {
            return true;
        }
        start = colon + 1;
    }
}

// The tags of a worksheet part: rows, cells and formulas counted and refused past their bounds, and
// every attribute read with its checks, in document order, so that the first fault answers.
class WorksheetScan final : public XmlHandler {
public:
    std::optional<std::string_view> start(std::string_view name, const Attributes& attributes) override {
        const std::string_view local = local_name(name);
        if (local == "row") {
            // Counts the row elements themselves, so rows that carry no number are bounded as
            // well.
            if (++rows_ > kMaxRows) {
                return messages::kTooManyRows;
            }
            row_cells_ = 0;
        } else if (local == "c") {
            if (++row_cells_ > kMaxColumns) {
                return messages::kTooManyColumns;
            }
            // Not implied by the two limits above: cells ahead of the first row count as a row of
            // their own, so 80 of them and 2,001 full rows would make 160,160 cells against the
            // 160,080 allowed here.
            if (++cells_ > kMaxRows * kMaxColumns) {
                return messages::kSheetTooLarge;
            }
        } else if (local == "f") {
            return messages::kFormula;
        }
        std::optional<std::string_view> refusal;
        const bool well_formed = attributes.each_checked([&](std::string_view attribute,
                                                             std::string_view value) {
            if (local == "row" && attribute == "r" && !row_number(value)) {
                refusal = messages::kTooManyRows;
            } else if (((local == "c" && attribute == "r") || (local == "dimension" && attribute == "ref")) &&
                       !cell_range(value)) {
                refusal = messages::kOutsideRange;
            }
            return !refusal;
        });
        // Looked at before `well_formed`, so an attribute past the bounds is answered with its own
        // message and not as a badly written one.
        if (refusal) {
            return refusal;
        }
        if (!well_formed) {
            return messages::kBadAttribute;
        }
        return std::nullopt;
    }

private:
    std::uint64_t rows_ = 0;
    std::uint64_t row_cells_ = 0;
    std::uint64_t cells_ = 0;
};

// Only a worksheet gets the counting handler; other parts are parsed with the plain `XmlHandler`.
// A stopped parse passes on the message it carries, the other faults get a fixed one.
Status scan(const SecureString& content, bool worksheet) {
    WorksheetScan sheet;
    XmlHandler other;
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    auto parsed = parse_xml(bytes, worksheet ? static_cast<XmlHandler&>(sheet) : other, XmlMode::Scan);
    if (parsed) {
        return {};
    }
    switch (parsed.error().fault) {
    case XmlFault::Doctype:
        return fail(messages::kDoctype);
    case XmlFault::Stopped:
        return fail(parsed.error().message);
    case XmlFault::Malformed:
        break;
    }
    return fail(messages::kDamagedXml);
}

// Inflates at most `limit` bytes of an entry; the CRC and the size are checked by libzip at the end of
// the data, which a complete read reaches.
Result<SecureString> inflate(zip_file_t* file, std::uint64_t declared, std::uint64_t limit) {
    SecureString out;
    // Capped by the limit, so an overstated size cannot claim more memory than the read may fill.
    out.reserve(static_cast<std::size_t>(std::min(declared, limit)));
    std::array<char, 64 * 1024> chunk{};
    while (out.size() < limit) {
        // The last read shrinks to what the limit leaves: with a limit of 100,000 bytes the reads
        // ask for at most 65,536 and then 34,464.
        const auto wanted = std::min<std::uint64_t>(chunk.size(), limit - out.size());
        const zip_int64_t got = zip_fread(file, chunk.data(), wanted);
        if (got < 0) {
            vesmar_core::wipe(chunk.data(), chunk.size());
            return fail(messages::kEntryNotRead);
        }
        if (got == 0) {
            break;
        }
        out.append(chunk.data(), static_cast<std::size_t>(got));
    }
    // The chunk held plain content, so it is wiped on this way out as on the failing one above.
    vesmar_core::wipe(chunk.data(), chunk.size());
    return out;
}

bool is_xml_part(std::string_view name) {
    return name.ends_with(".xml") || name.ends_with(".rels");
}

// The macro name is looked for anywhere in the path and in any ASCII case, so "xl/VBAProject.bin"
// matches.
bool names_macros(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower.find("vbaproject") != std::string::npos || name.starts_with("xl/externalLinks/");
}

} // namespace

// The pointer refers into `parts` and is valid only while that vector is neither changed nor
// destroyed. `inspect` refuses repeated names, so the first match is the only one.
const Part* Package::find(std::string_view name) const {
    const auto part = std::find_if(parts.begin(), parts.end(), [&](const Part& p) { return p.name == name; });
    return part == parts.end() ? nullptr : &*part;
}

std::optional<CellRef> cell_ref(std::string_view text) {
    std::string piece;
    for (const char c : text) {
        if (c != '$') {
            piece += c;
        }
    }
    std::size_t letters = 0;
    std::uint64_t column = 0;
    // `isalpha` depends on the locale; the test against 0x80 keeps to ASCII letters, for which the
    // subtraction of 'A' holds.
    while (letters < piece.size() && std::isalpha(static_cast<unsigned char>(piece[letters])) != 0 &&
           static_cast<unsigned char>(piece[letters]) < 0x80) {
        // Letters are digits of base 26 running from 1 to 26: "CB" gives 3, then 3 * 26 + 2 = 80,
        // the last column allowed. Stopping at the first excess keeps a long run of letters from
        // overflowing.
        column = column * 26 + static_cast<std::uint64_t>(
                                   std::toupper(static_cast<unsigned char>(piece[letters])) - 'A' + 1);
        if (column > kMaxColumns) {
            return std::nullopt;
        }
        ++letters;
    }
    // All that follows the letters must be digits, so "A1B" fails, and so does "A", which leaves
    // an empty string.
    const auto row = decimal(std::string_view(piece).substr(letters));
    if (letters == 0 || column < 1 || !row || *row < 1 || *row > kMaxRows) {
        return std::nullopt;
    }
    return CellRef{static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(*row)};
}

Result<Package> inspect(std::span<const std::uint8_t> file) {
    if (file.size() > kMaxWorkbookBytes) {
        return fail(messages::kFileTooLarge);
    }
    // libzip opens an empty source as a new, empty archive; an empty file is no archive at all (the
    // smallest, without entries, is its 22-byte end record).
    if (file.empty()) {
        return fail(messages::kNotAnArchive);
    }
    zip_error_t error;
    zip_error_init(&error);
    // The zero leaves the buffer with the caller: libzip neither copies nor frees it, so `file`
    // must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(file.data(), file.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return fail(messages::kNotAnArchive);
    }
    Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        // Opening takes over the source only when it succeeds; after a failure it still has to be
        // freed here.
        zip_source_free(source);
        return fail(messages::kNotAnArchive);
    }
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    if (entries < 0) {
        return fail(messages::kNotAnArchive);
    }
    if (static_cast<std::uint64_t>(entries) > kMaxEntries) {
        return fail(messages::kTooManyParts);
    }

    Package package;
    std::set<std::string> seen;
    // The declared total counts every entry, the inflated one only the XML parts that were read.
    std::uint64_t declared_sum = 0;
    std::uint64_t inflated_sum = 0;
    std::size_t worksheets = 0;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(entries); ++index) {
        // Entries that are not XML are opened too, so one that libzip cannot open, for example for
        // its compression method, refuses the whole file.
        EntryFile entry(zip_fopen_index(archive.get(), index, 0));
        if (!entry) {
            return fail(messages::kEntryNotOpened);
        }
        // Stored UTF-8 names as they are, others as code page 437.
        const char* raw_name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        if (raw_name == nullptr) {
            return fail(messages::kBadEntryName);
        }
        std::string name(raw_name);
        if (!seen.insert(name).second) {
            return fail(messages::kUnpackedTooLarge);
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        // `stat.size` means something only when its valid flag is set.
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
            return fail(messages::kEntryNotOpened);
        }
        const std::uint64_t declared = stat.size;
        // The sum stops at one past the bound: 60,000,000 + 10,000,000 becomes 64,000,001, which
        // is refused below. A huge declared size is caught before the addition, where it could
        // wrap round to a small total.
        declared_sum = declared > kMaxInflatedBytes
                           ? kMaxInflatedBytes + 1
                           : std::min(declared_sum + declared, kMaxInflatedBytes + 1);
        if (declared > kMaxPartBytes || declared_sum > kMaxInflatedBytes) {
            return fail(messages::kUnpackedTooLarge);
        }
        // Must come before the skip below, since a macro project is usually a .bin entry and would
        // otherwise be passed over.
        if (names_macros(name)) {
            return fail(messages::kMacrosOrLinks);
        }
        if (!is_xml_part(name)) {
            continue;
        }
        // Whatever the entry declared, neither one part nor all parts together inflate past their bound.
        const std::uint64_t left = kMaxInflatedBytes - inflated_sum;
        // The extra byte tells a part that just fits from one that is too long: with 5,000,000
        // bytes left, up to 5,000,001 are read, and reaching that last one means refusal. As no
        // part may exceed `left`, the subtraction above cannot go below zero.
        auto content = inflate(entry.get(), declared, std::min(kMaxPartBytes, left) + 1);
        if (!content) {
            return std::unexpected(content.error());
        }
        if (content->size() > kMaxPartBytes || content->size() > left) {
            return fail(messages::kPartTooLarge);
        }
        if (content->size() != declared) {
            return fail(messages::kEntryNotRead);
        }
        inflated_sum += content->size();
        entry.reset();
        // The ending matters: "xl/worksheets/_rels/sheet1.xml.rels" lies under the same folder but
        // is no worksheet.
        const bool worksheet = name.starts_with("xl/worksheets/") && name.ends_with(".xml");
        if (worksheet && ++worksheets > kMaxWorksheets) {
            return fail(messages::kTooManySheets);
        }
        // Scanned before it is moved into the package, so a part that fails is never handed out.
        if (auto scanned = scan(*content, worksheet); !scanned) {
            return std::unexpected(scanned.error());
        }
        package.parts.push_back(Part{std::move(name), std::move(*content), worksheet});
    }
    return package;
}

Status preflight(std::span<const std::uint8_t> file) {
    auto package = inspect(file);
    if (!package) {
        return std::unexpected(package.error());
    }
    return {};
}

} // namespace vesmar_app::excel
