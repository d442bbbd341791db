/*
 * Reads and writes 16- and 32-bit little-endian integers in byte strings: u16 and u32 put the low
 * byte first, putU16 and putU32 append to the end, and setU16 and setU32 overwrite bytes already
 * there. None of them checks bounds, so at must leave room for the whole value.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Little-endian integers, as compound files and BIFF records store them; callers check bounds first.
namespace workbook::le {

inline std::uint8_t u8(std::string_view bytes, std::size_t at) {
    // Going through uint8_t keeps a char with its high bit set from sign-extending into the bits
    // above it.
    return static_cast<std::uint8_t>(bytes[at]);
}
inline std::uint16_t u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(u8(bytes, at) | u8(bytes, at + 1) << 8);
}
inline std::uint32_t u32(std::string_view bytes, std::size_t at) {
    return std::uint32_t(u16(bytes, at)) | std::uint32_t(u16(bytes, at + 2)) << 16;
}

inline void putU16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}
inline void putU32(std::string& out, std::uint32_t value) {
    putU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    putU16(out, static_cast<std::uint16_t>(value >> 16));
}
inline void setU16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}
inline void setU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    setU16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
    setU16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

} // namespace workbook::le
