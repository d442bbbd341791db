/*
 * Writes spreadsheet cell references: column letters in bijective base 26, followed by the row in
 * decimal.
 */
#include "workbook/CellRange.h"

#include <charconv>
#include <iterator>

namespace workbook {

std::string cellReference(std::uint32_t row, std::uint32_t column) {
    std::string reference;
    appendCellReference(reference, row, column);
    return reference;
}

void appendCellReference(std::string& out, std::uint32_t row, std::uint32_t column) {
    char letters[8];
    char* first = std::end(letters);
    // Column 28 gives 27 % 26, which is 'B', then (27)/26 = 1, which is 'A', so the letters are
    // "AB"; column 0 writes no letters.
    for (std::uint32_t c = column; c > 0 && first > letters; c = (c - 1) / 26)
        *--first = static_cast<char>('A' + (c - 1) % 26);
    out.append(first, std::end(letters));
    char digits[16];
    const auto end = std::to_chars(digits, std::end(digits), row).ptr;
    out.append(digits, end);
}

} // namespace workbook
