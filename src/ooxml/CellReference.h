#pragma once

#include "workbook/CellRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A1-style cell references and ranges.
namespace ooxml {

inline constexpr std::uint32_t kMaxRow = 1048576;
inline constexpr std::uint32_t kMaxColumn = 16384;

using workbook::appendCellReference;
using workbook::CellPosition;
using workbook::CellRange;
using workbook::cellReference;

// "B7" (an optional '$' before each part is allowed); nullopt when it is not a reference.
std::optional<CellPosition> parseCellReference(std::string_view text);
// "B7" or "B7:C9".
std::optional<CellRange> parseCellRange(std::string_view text);

} // namespace ooxml
