/*
 * Gives link cells Excel's Hyperlink look without renumbering anything. The constructor adopts an
 * existing built-in Hyperlink style and checks whether the workbook's XFCRC still matches its cell
 * formats. The first formatFor call adds the style, with its font and STYLE records, when none was
 * adopted. Each call then derives, once per old format, a format with the style's font and parent,
 * reusing an identical one. New fonts, formats and styles collect as finished records for the
 * caller to insert, and newChecksumBody carries the old checksum on over the new formats.
 */
#include "biff/LinkLook.h"

#include "biff/RecordTypes.h"
#include "workbook/LittleEndian.h"

#include <array>

namespace biff {

using namespace workbook::le;
namespace {

constexpr std::size_t kMaxFormats = 4000; // cell and style formats Excel 97-2003 keeps
constexpr std::size_t kMaxFonts = 510;
// New formats are exactly this long, and old ones are cut to this length before they are compared
// or copied.
constexpr std::size_t kFormatSize = 20;
constexpr std::uint16_t kHyperlinkBlue = 12;     // palette entry Excel gives the Hyperlink font
constexpr std::uint8_t kFontAttributeBit = 0x08; // XF fAtrFnt

// The style format Excel writes for "Hyperlink" (a style of the font alone), without its font index.
constexpr std::string_view
    kStyleFormatTail("\x00\x00\xF4\xFF\x00\x00\x00\xF4\x00\x00\x00\x00\x00\x00\x00\x00\xC0\x20", 18);

std::string record(std::uint16_t type, std::string_view body) {
    std::string out;
    putU16(out, type);
    putU16(out, static_cast<std::uint16_t>(body.size()));
    out += body;
    return out;
}

// Built at compile time: entry i is i moved to the top byte and put through 8 shift-and-reduce
// steps, which is what formatChecksum needs when it indexes by the top byte XOR the next input
// byte.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x80000000) ? (value << 1) ^ 0xAF : value << 1;
        table[i] = value;
    }
    return table;
}();

} // namespace

// Feeding the bytes in pieces gives the same result as one pass, which lets the old formats'
// checksum be continued over the new ones.
std::uint32_t formatChecksum(std::uint32_t crc, std::string_view bytes) {
    for (unsigned char byte : bytes)
        crc = (crc << 8) ^ kCrcTable[(crc >> 24) ^ byte];
    return crc;
}

LinkLook::LinkLook(const Globals& globals)
    : m_globals(globals), m_formatCount(static_cast<std::uint16_t>(globals.xfs.size())) {
    // An existing style is used only when its XF index is in range. Its font is that XF's first
    // field, and m_styleTried keeps formatFor from adding a second style.
    if (globals.hyperlinkStyleXf && *globals.hyperlinkStyleXf < globals.xfs.size()) {
        m_styleFormat = globals.hyperlinkStyleXf;
        m_font = u16(globals.xfs[*m_styleFormat].body, 0);
        m_styleTried = true;
    }
    if (globals.xfCrc) {
        for (const Record& xf : globals.xfs)
            m_oldFormatsChecksum = formatChecksum(m_oldFormatsChecksum, xf.body);
        // XFCRC keeps the format count at offset 14 and the checksum at 16; both must match before
        // it may be updated.
        m_checksumMatched = u16(globals.xfCrc->body, 14) == globals.xfs.size() &&
                            u32(globals.xfCrc->body, 16) == m_oldFormatsChecksum;
    }
}

void LinkLook::addHyperlinkStyle() {
    const std::size_t fonts = m_globals.fonts.size();
    // With no style added, formatFor returns nullopt for every cell. fonts[0] is needed as the
    // model.
    if (fonts == 0 || fonts >= kMaxFonts || m_formatCount >= kMaxFormats)
        return;
    // The Normal font, blue and underlined (with the old underline bit that Excel still sets).
    std::string font(m_globals.fonts[0].body);
    if (font.size() < 14)
        return;
    // The 0x0004 bit at offset 2 and byte 10 set to 1 give the underline; offset 4 takes the
    // palette colour.
    setU16(font, 2, static_cast<std::uint16_t>(u16(font, 2) | 0x0004));
    setU16(font, 4, kHyperlinkBlue);
    font[10] = 1;
    m_fonts = record(rt::Font, font);
    // With 6 fonts the new one is index 7; with 3 it is index 3.
    m_font = static_cast<std::uint16_t>(fonts < 4 ? fonts : fonts + 1); // font index 4 does not exist

    std::string style;
    putU16(style, m_font);
    style += kStyleFormatTail;
    m_styleFormat = appendFormat(std::move(style));

    std::string styleBody;
    // 0x8000 marks it built in over its XF index, then id 8 and 0xFF: the same shape readGlobals
    // looks for when it finds this style.
    putU16(styleBody, static_cast<std::uint16_t>(0x8000 | *m_styleFormat));
    styleBody += '\x08';
    styleBody += '\xFF';
    m_styles = record(rt::Style, styleBody);
    if (m_globals.hasStyleExt) {
        std::string ext;
        // The body repeats the record type, then 10 zero bytes, then the flags, and then the name
        // as 9 UTF-16 units.
        putU16(ext, rt::StyleExt);
        ext.append(10, '\0');
        ext += std::string_view("\x01\x02\x08\xFF", 4); // built in, category 2, style 8, no outline level
        putU16(ext, 9);
        for (char c : std::string_view("Hyperlink"))
            putU16(ext, static_cast<std::uint16_t>(c));
        ext.append(4, '\0'); // no format properties of its own
        m_styles += record(rt::StyleExt, ext);
    }
}

std::uint16_t LinkLook::appendFormat(std::string body) {
    // Registering the body lets a later identical request reuse this index; the index returned is
    // the one before the increment.
    m_existing.emplace(body, m_formatCount);
    m_formats += record(rt::Xf, body);
    return m_formatCount++;
}

std::optional<std::uint16_t> LinkLook::formatFor(std::uint16_t old) {
    if (const auto given = m_given.find(old); given != m_given.end())
        return given->second;
    if (!m_styleTried) {
        m_styleTried = true;
        addHyperlinkStyle();
    }
    // Created as nullopt before any work, so a failed request is remembered and answered again
    // without retrying.
    std::optional<std::uint16_t>& result = m_given[old];
    if (!m_styleFormat)
        return result;
    if (!m_existingIndexed) {
        // Old formats are indexed the first time one is needed. emplace keeps the first index for
        // duplicate bodies, and the style format appended before this is already in the map.
        m_existingIndexed = true;
        for (std::size_t i = 0; i < m_globals.xfs.size(); ++i)
            m_existing.emplace(std::string(m_globals.xfs[i].body.substr(0, kFormatSize)),
                               static_cast<std::uint16_t>(i));
    }

    // The cell's own format with the style's font and the style as parent: the font follows the style.
    std::string body(m_globals.xfs[old].body.substr(0, kFormatSize));
    setU16(body, 0, m_font);
    // Keeps bits 0x000B and puts the parent XF in the top 12 bits: style XF 21 with low bits
    // 0x0001 gives 0x0151.
    setU16(body, 4, static_cast<std::uint16_t>((u16(body, 4) & 0x000B) | *m_styleFormat << 4));
    // Clearing fAtrFnt is what lets the font follow the parent style.
    body[9] = static_cast<char>(u8(body, 9) & ~kFontAttributeBit);
    if (const auto same = m_existing.find(body); same != m_existing.end())
        result = same->second;
    else if (m_formatCount < kMaxFormats)
        result = appendFormat(std::move(body));
    return result;
}

std::optional<std::string> LinkLook::newChecksumBody() const {
    // Also nullopt when nothing was added, so the XFCRC record stays as it was.
    if (!m_globals.xfCrc || !m_checksumMatched || m_formats.empty())
        return std::nullopt;
    std::uint32_t crc = m_oldFormatsChecksum;
    // m_formats holds whole records of 4 + 20 bytes, so each body starts 4 bytes into its record,
    // in index order after the old formats.
    for (std::size_t at = 0; at < m_formats.size(); at += 4 + kFormatSize)
        crc = formatChecksum(crc, std::string_view(m_formats).substr(at + 4, kFormatSize));
    std::string body(m_globals.xfCrc->body);
    setU16(body, 14, m_formatCount);
    setU32(body, 16, crc);
    return body;
}

} // namespace biff
