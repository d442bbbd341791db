#pragma once

#include <cstdint>
#include <string_view>

// Cell values that Excel's binary formats (BIFF8 and BIFF12) encode alike.
namespace workbook {

// An RK number: 30 bits of an integer or of a double's high end, optionally divided by 100.
double rkNumber(std::uint32_t rk);

// The text Excel shows for an error code ("#N/A", ...); empty for an unknown code.
std::string_view errorText(std::uint8_t code);

} // namespace workbook
