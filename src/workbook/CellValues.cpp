/*
 * Decodes RK numbers and maps binary error codes to the text shown for them.
 */
#include "workbook/CellValues.h"

#include <cstring>

namespace workbook {

double rkNumber(std::uint32_t rk) {
    double value = 0;
    // Bit 1 marks an integer taken from the signed top 30 bits, so 0x192 gives 100. Otherwise
    // those bits become a double's high word, with its low 32 bits zero. Bit 0 divides by 100, so
    // 0x193 gives 1.
    if (rk & 0x02) {
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100 : value;
}

std::string_view errorText(std::uint8_t code) {
    switch (code) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    case 0x2A:
        return "#N/A";
    case 0x2B:
        return "#GETTING_DATA";
    default:
        return "";
    }
}

} // namespace workbook
