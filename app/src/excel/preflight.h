#pragma once
// The safety pre-check of a spreadsheet chosen for import. An .xlsx file is a ZIP archive of XML parts,
// and a hostile one can hide macros, links to other files, decompression bombs, document types or
// formulas, or be far larger than a vault may hold. The archive is walked once with every quantity
// bounded; the parts it inflated and scanned are what the reader gets, so the reader never opens an
// entry or takes a worksheet that the check did not see.

#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_app::excel {

inline constexpr std::size_t kMaxWorkbookBytes = 8'000'000;
inline constexpr std::size_t kMaxEntries = 256;
inline constexpr std::uint64_t kMaxPartBytes = 16'000'000;
// Bounds the declared sizes of all entries together, and the bytes really inflated from all parts.
inline constexpr std::uint64_t kMaxInflatedBytes = 64'000'000;
inline constexpr std::size_t kMaxWorksheets = 8;
inline constexpr std::uint64_t kMaxRows = 2001;
inline constexpr std::uint64_t kMaxColumns = 80;

// One XML part that passed the scan, inflated.
struct Part {
    std::string name;
    vesmar_core::SecureString content;
    bool worksheet = false; // under "xl/worksheets/" and counted as one
};

class Package {
public:
    std::vector<Part> parts; // in the archive's order
    const Part* find(std::string_view name) const;
};

// The parts of a file that may be read, or the first refusal.
vesmar_core::Result<Package> inspect(std::span<const std::uint8_t> file);

// Whether the file may be read at all: `inspect` with its parts dropped.
vesmar_core::Status preflight(std::span<const std::uint8_t> file);

// "A1", "$CB$2001": the column (1 = A) and row of a cell reference, when both are within the sheet's
// bounds (columns 1 to 80, rows 1 to 2,001).
struct CellRef {
    std::uint32_t column;
    std::uint32_t row;
};
std::optional<CellRef> cell_ref(std::string_view text);

} // namespace vesmar_app::excel
