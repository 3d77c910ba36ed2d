#pragma once
// The .xlsx reader: the sheet of a workbook that the import reads and that sheet's cells, read from the
// parts the safety pre-check let through, in memory bounded by what the pre-check admits. Number formats are
// not looked at: a date is a number of days, and the import reads every number as its plain decimal text.

#include "app/src/excel/preflight.h"
#include "vesmar-core/src/credentials/session.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vesmar_app::excel {

enum class CellKind { Text, Number, Boolean, Date, Error };

// All the text a sheet's cells may hold, as the import reads it, a shared string counted at every cell
// that shows it. A vault's whole item list is at most 16,000,000 bytes (the limit of an envelope's
// plaintext), so a sheet that shows more could never be added to any vault; an export of the largest
// vault shows less, as the sheet leaves out the list's keys, quotes and ids. Without a bound a workbook
// of a few kilobytes, one long shared string shown in every cell, would give the import terabytes of
// text to copy and check.
inline constexpr std::uint64_t kMaxSheetText = vesmar_core::kMaxPlaintextBytes;

// The workbook's shared strings, each kept once however many cells show it.
class SharedStrings {
public:
    void add(std::string_view text);
    std::size_t size() const { return ends_.size(); }
    std::string_view at(std::size_t index) const;

private:
    vesmar_core::SecureString pool_;  // every string, one after the other
    std::vector<std::uint32_t> ends_; // where each ends in the pool (a part is at most 16,000,000 bytes)
};

// A cell that holds a value. A cell that only carries a style holds none and is not kept.
struct Cell {
    static constexpr std::uint32_t kOwn = 0xFFFF'FFFF;
    CellKind kind = CellKind::Text;
    std::uint32_t shared = kOwn;   // the shared string the cell shows, or kOwn for its own text
    vesmar_core::SecureString own; // the value as the import reads it: "true", "22", "0.5", the text
};

struct Sheet {
    SharedStrings strings;
    // Keyed by (row, column), both counted from 1. A position is where the cell's own reference, or
    // counting on from the one before, puts it: within the pre-check's bounds when every row and cell
    // names its place, up to twice those bounds for rows and cells that only count on.
    std::map<std::pair<std::uint32_t, std::uint32_t>, Cell> cells;
    // The used range: the smallest rectangle holding every cell above (meaningless when there is none).
    std::uint32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;

    // The cell's text as the import reads it.
    std::string_view text(const Cell& cell) const {
        return cell.shared == Cell::kOwn ? std::string_view(cell.own) : strings.at(cell.shared);
    }
};

struct SheetEntry {
    std::string name;
    std::string part; // the part the workbook points at; may be one the pre-check did not read
};

// What the import needs of a workbook's sheet list: whether there is any sheet, and the one it reads (the
// first named exactly "Items", otherwise the first). The list itself is not kept: a workbook part may
// name a million sheets.
struct Workbook {
    std::size_t sheet_count = 0;
    SheetEntry chosen;          // meaningful when sheet_count > 0
    std::string shared_strings; // the shared-strings part, or empty when there is none
};

// Fails with "Dit .xlsx-bestand kon niet worden geopend.".
vesmar_core::Result<Workbook> open_workbook(const Package& package);

// Only a part that the pre-check counted as a worksheet is read. Fails with "Het eerste tabblad kon niet
// worden gelezen.", also for a sheet whose cells hold more than kMaxSheetText bytes of text.
vesmar_core::Result<Sheet> read_sheet(const Package& package, const Workbook& workbook,
                                      const SheetEntry& sheet);

// A number in plain decimal notation with the fewest digits that identify it: 22 for 22.0, 0.5.
std::string number_text(double value);

} // namespace vesmar_app::excel
