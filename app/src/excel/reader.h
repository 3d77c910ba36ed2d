#pragma once
// The .xlsx reader: the workbook's sheets in workbook order and one sheet's cells, read from the parts
// the safety pre-check let through. Number formats are not looked at: a date is a number of days, and
// the import reads every number as its plain decimal text.

#include "app/src/excel/preflight.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vesmar_app::excel {

enum class CellKind { Text, Number, Boolean, Date, Error };

// A cell that holds a value. A cell that only carries a style holds none and is not kept.
struct Cell {
    CellKind kind = CellKind::Text;
    vesmar_core::SecureString text; // the value as the import reads it: "true", "22", "0.5", the text
};

struct Sheet {
    // Keyed by (row, column), both counted from 1.
    std::map<std::pair<std::uint32_t, std::uint32_t>, Cell> cells;
    // The used range: the smallest rectangle holding every cell above (meaningless when there is none).
    std::uint32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;
};

struct SheetEntry {
    std::string name;
    std::string part; // the part the workbook points at; may be one the pre-check did not read
};

struct Workbook {
    std::vector<SheetEntry> sheets; // in workbook order
    std::string shared_strings;     // the shared-strings part, or empty when there is none
};

// Fails with "Dit .xlsx-bestand kon niet worden geopend.".
vesmar_core::Result<Workbook> open_workbook(const Package& package);

// Only a part that the pre-check counted as a worksheet is read. Fails with "Het eerste tabblad kon niet
// worden gelezen.".
vesmar_core::Result<Sheet> read_sheet(const Package& package, const Workbook& workbook,
                                      const SheetEntry& sheet);

// A number in plain decimal notation with the fewest digits that identify it: 22 for 22.0, 0.5.
std::string number_text(double value);

} // namespace vesmar_app::excel
