/*
 * Parses A1-style references by hand into row and column numbers, checked against the sheet
 * limits; a range is two references joined by a colon, put in corner order.
 */
#include "ooxml/CellReference.h"

#include <algorithm>

namespace ooxml {

std::optional<CellPosition> parseCellReference(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$')
        ++i;
    std::uint64_t column = 0;
    const std::size_t lettersStart = i;
    // At most four letters are read, and a fifth letter stops the loop and then fails as a missing
    // row. Columns count from 1 in base 26 with no zero digit: "AB" is 1·26 + 2 = 28.
    for (; i < text.size() && i - lettersStart < 4; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            break;
        column = column * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
    }
    if (i == lettersStart)
        return std::nullopt;
    if (i < text.size() && text[i] == '$')
        ++i;
    std::uint64_t row = 0;
    const std::size_t digitsStart = i;
    // At most eight digits are read, so the value stays small enough to compare with kMaxRow; a
    // longer run leaves a digit unread and fails.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digitsStart < 8; ++i)
        row = row * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // The whole text must be consumed, so "B7x" and "B7 " are refused, and so is row 0.
    if (i == digitsStart || i != text.size() || row < 1 || row > kMaxRow || column > kMaxColumn)
        return std::nullopt;
    return CellPosition{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column)};
}

std::optional<CellRange> parseCellRange(std::string_view text) {
    const auto colon = text.find(':');
    // Without a colon, substr takes the whole text.
    const auto first = parseCellReference(text.substr(0, colon));
    if (!first)
        return std::nullopt;
    if (colon == std::string_view::npos)
        return CellRange{*first, *first};
    const auto last = parseCellReference(text.substr(colon + 1));
    if (!last)
        return std::nullopt;
    // The corners are normalised: "C9:B7" gives rows 7 to 9 and columns 2 to 3.
    return CellRange{{std::min(first->row, last->row), std::min(first->column, last->column)},
                     {std::max(first->row, last->row), std::max(first->column, last->column)}};
}

} // namespace ooxml
