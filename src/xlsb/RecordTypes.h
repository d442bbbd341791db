/*
 * Names the BIFF12 record type numbers that the binary workbook code matches and writes, from row
 * and cell records through the markers of the style blocks.
 */
#pragma once

#include <cstdint>

// The BIFF12 record types the engine reads or writes; every other record is carried through as it is.
namespace xlsb::rt {

// Cells: a full cell starts with its column, a short one (Excel never writes these) takes the column
// after the previous cell's.
inline constexpr std::uint32_t RowHeader = 0x00;
// Full cell types run from 0x01 to 0x07; their short forms, 0x0C to 0x12, follow in the same
// order, each 0x0B higher.
inline constexpr std::uint32_t CellBlank = 0x01;
inline constexpr std::uint32_t CellRk = 0x02;
inline constexpr std::uint32_t CellError = 0x03;
inline constexpr std::uint32_t CellBool = 0x04;
inline constexpr std::uint32_t CellReal = 0x05;
inline constexpr std::uint32_t CellSt = 0x06;
inline constexpr std::uint32_t CellIsst = 0x07;
inline constexpr std::uint32_t FmlaString = 0x08;
inline constexpr std::uint32_t FmlaNum = 0x09;
inline constexpr std::uint32_t FmlaBool = 0x0A;
inline constexpr std::uint32_t FmlaError = 0x0B;
inline constexpr std::uint32_t ShortBlank = 0x0C;
inline constexpr std::uint32_t ShortRk = 0x0D;
inline constexpr std::uint32_t ShortError = 0x0E;
inline constexpr std::uint32_t ShortBool = 0x0F;
inline constexpr std::uint32_t ShortReal = 0x10;
inline constexpr std::uint32_t ShortSt = 0x11;
inline constexpr std::uint32_t ShortIsst = 0x12;
// The rich-string cell stands apart from the other cell types at 0x3E.
inline constexpr std::uint32_t CellRString = 0x3E;

inline constexpr std::uint32_t SstItem = 0x13;
// These two begin and end pairs bound the blocks that BlockDepth and TopLevelReader step over.
inline constexpr std::uint32_t FrtBegin = 0x23;
inline constexpr std::uint32_t FrtEnd = 0x24;
inline constexpr std::uint32_t AcBegin = 0x25;
inline constexpr std::uint32_t AcEnd = 0x26;
inline constexpr std::uint32_t Font = 0x2B;
inline constexpr std::uint32_t Fmt = 0x2C;
// Xf is the child of both the cell style format and cell format blocks; Styles tells them apart by
// the open block.
inline constexpr std::uint32_t Xf = 0x2F;
inline constexpr std::uint32_t Style = 0x30;
inline constexpr std::uint32_t BeginSheet = 0x81;
inline constexpr std::uint32_t EndSheet = 0x82;
inline constexpr std::uint32_t BeginSheetData = 0x91;
inline constexpr std::uint32_t EndSheetData = 0x92;
inline constexpr std::uint32_t BundleSh = 0x9C;
// Types at 0x80 or above take two header bytes: 0x1EE is written as 0xEE 0x03.
inline constexpr std::uint32_t HLink = 0x1EE;
inline constexpr std::uint32_t SheetProtection = 0x217;
// Each begin and end pair from here on brackets one StyleBlock that Styles fills.
inline constexpr std::uint32_t BeginFonts = 0x263;
inline constexpr std::uint32_t EndFonts = 0x264;
inline constexpr std::uint32_t BeginCellXfs = 0x269;
inline constexpr std::uint32_t EndCellXfs = 0x26A;
inline constexpr std::uint32_t BeginStyles = 0x26B;
inline constexpr std::uint32_t EndStyles = 0x26C;
inline constexpr std::uint32_t BeginCellStyleXfs = 0x272;
inline constexpr std::uint32_t EndCellStyleXfs = 0x273;

} // namespace xlsb::rt
