/*
 * Names the 16-bit type codes that begin each BIFF8 record, so that code reads and writes types by
 * name rather than by number. readGlobals switches on Bof, Eof, FilePass, Font, Format, Xf, Style,
 * StyleExt, XfCrc, BoundSheet8, Sst, Continue and ExtSst. The hyperlink writer emits HLink, and
 * the link look emits Font, Xf, Style and StyleExt. The values are set by the file format, so
 * changing one would misread or miswrite every record of that type.
 */
#pragma once

#include <cstdint>

// The BIFF8 record types the engine reads or writes ([MS-XLS] 2.3).
namespace biff::rt {

inline constexpr std::uint16_t Formula = 0x0006;
inline constexpr std::uint16_t Eof = 0x000A;
inline constexpr std::uint16_t Protect = 0x0012;
inline constexpr std::uint16_t FilePass = 0x002F;
inline constexpr std::uint16_t Font = 0x0031;
// Carries the rest of a record too long for one; readGlobals collects the ones that follow the
// SST.
inline constexpr std::uint16_t Continue = 0x003C;
inline constexpr std::uint16_t DefColWidth = 0x0055;
inline constexpr std::uint16_t WsBool = 0x0081;
inline constexpr std::uint16_t BoundSheet8 = 0x0085;
inline constexpr std::uint16_t MulRk = 0x00BD;
inline constexpr std::uint16_t MulBlank = 0x00BE;
inline constexpr std::uint16_t RString = 0x00D6;
inline constexpr std::uint16_t DbCell = 0x00D7;
inline constexpr std::uint16_t Xf = 0x00E0;
inline constexpr std::uint16_t InterfaceHdr = 0x00E1;
inline constexpr std::uint16_t Sst = 0x00FC;
inline constexpr std::uint16_t LabelSst = 0x00FD;
inline constexpr std::uint16_t ExtSst = 0x00FF;
inline constexpr std::uint16_t DVal = 0x01B2;
// Cannot be continued, so appendHyperlinkRecord drops the display name or gives up when the body
// is too long.
inline constexpr std::uint16_t HLink = 0x01B8;
inline constexpr std::uint16_t CodeName = 0x01BA;
inline constexpr std::uint16_t Blank = 0x0201;
inline constexpr std::uint16_t Number = 0x0203;
inline constexpr std::uint16_t Label = 0x0204;
inline constexpr std::uint16_t BoolErr = 0x0205;
inline constexpr std::uint16_t String = 0x0207;
inline constexpr std::uint16_t Index = 0x020B;
inline constexpr std::uint16_t Window2 = 0x023E;
inline constexpr std::uint16_t Rk = 0x027E;
inline constexpr std::uint16_t Style = 0x0293;
inline constexpr std::uint16_t Format = 0x041E;
inline constexpr std::uint16_t HLinkTooltip = 0x0800;
inline constexpr std::uint16_t WebPub = 0x0801;
inline constexpr std::uint16_t Bof = 0x0809;
inline constexpr std::uint16_t SheetExt = 0x0862;
inline constexpr std::uint16_t FeatHdr = 0x0867;
inline constexpr std::uint16_t Feat = 0x0868;
inline constexpr std::uint16_t CellWatch = 0x086C;
inline constexpr std::uint16_t FeatHdr11 = 0x0871;
inline constexpr std::uint16_t Feat11 = 0x0872;
inline constexpr std::uint16_t XfCrc = 0x087C;
// The link look also writes this code again at the start of the STYLEEXT body it builds.
inline constexpr std::uint16_t StyleExt = 0x0892;
inline constexpr std::uint16_t HeaderFooter = 0x089C;

} // namespace biff::rt
