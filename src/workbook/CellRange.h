#pragma once

#include <cstdint>
#include <string>

namespace workbook {

struct CellPosition {
    std::uint32_t row = 0;    // 1-based
    std::uint32_t column = 0; // 1-based
};

struct CellRange {
    CellPosition first;
    CellPosition last;
    bool single() const { return first.row == last.row && first.column == last.column; }
    bool contains(std::uint32_t row, std::uint32_t column) const {
        return row >= first.row && row <= last.row && column >= first.column && column <= last.column;
    }
};

// "B7" for row 7, column 2, as both formats and every message write a cell.
std::string cellReference(std::uint32_t row, std::uint32_t column);
void appendCellReference(std::string& out, std::uint32_t row, std::uint32_t column);

} // namespace workbook
