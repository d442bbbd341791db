/*
 * Gives link cells Excel's hyperlink look in a binary workbook's styles part without renumbering
 * any existing record. formatFor maps an existing cell format index to a derived one. Before the
 * first derived format it calls useHyperlinkStyle, which finds the built-in Hyperlink style or
 * adds a font, style format and style for it. Edits to existing blocks collect in m_edits as
 * splices: a new count plus an insertion after the block's last record. New cell formats build up
 * in m_formats and are counted only when rewrittenStyles applies every splice to the part as read.
 */
#include "xlsb/LinkLook.h"

#include "workbook/LittleEndian.h"
#include "xlsb/RecordTypes.h"

namespace xlsb {

using namespace workbook::le;
namespace {

// Once m_formatCount reaches this, formatFor adds no more cell formats and returns nullopt.
constexpr std::uint32_t kMaxCellFormats = 64000; // Excel's limit
// Bytes of a format body that are copied and compared; shorter format records get no derived
// format, and only records of exactly this size can be reused.
constexpr std::size_t kFormatSize = 16;
constexpr std::size_t kFontFixedSize = 21; // the fields before the font's name
constexpr std::uint8_t kHyperlinkStyle = 8;
constexpr std::uint16_t kBuiltIn = 0x0001, kHidden = 0x0002;
constexpr std::uint8_t kFontAttribute = 0x02; // of a cell format: its font overrides its style's
constexpr std::uint8_t kThemeHyperlinkColour = 10;

// Frames a body as a whole record: the shortest header for its type and size, then the bytes.
std::string record(std::uint32_t type, std::string_view body) {
    std::string out;
    appendRecordHeader(out, type, body.size());
    out += body;
    return out;
}

// A block's record count as four little-endian bytes, spliced over the count at the block's
// countAt.
std::string countSplice(std::uint32_t count) {
    std::string bytes;
    putU32(bytes, count);
    return bytes;
}

} // namespace

// m_formatCount starts at the number of cell formats read, so with 20 formats the first new one
// gets index 20.
LinkLook::LinkLook(const Styles& styles, Rgb hyperlinkColour)
    : m_styles(styles), m_colour(hyperlinkColour),
      m_formatCount(static_cast<std::uint32_t>(styles.cellFormats().children.size())) {}

// Decides once and caches the answer in m_styleUsable, so the style is never searched for or added
// twice.
bool LinkLook::useHyperlinkStyle() {
    if (m_styleUsable)
        return *m_styleUsable;
    // Set to false first, so each early return below leaves false cached.
    m_styleUsable = false;
    // The last built-in Hyperlink style is the one readers take when a workbook holds several.
    const std::vector<Record>& named = m_styles.styles().children;
    for (auto it = named.rbegin(); it != named.rend(); ++it) {
        const std::string_view body = m_styles.body(*it);
        // Skips Style bodies under 8 bytes and any whose flags lack kBuiltIn or whose built-in id
        // at offset 6 is not kHyperlinkStyle.
        if (body.size() < 8 || !(u16(body, 4) & kBuiltIn) || u8(body, 6) != kHyperlinkStyle)
            continue;
        m_styleFormat = u32(body, 0);
        const std::vector<Record>& styleFormats = m_styles.styleFormats().children;
        // A Hyperlink style naming a style format past the block or shorter than 16 bytes makes
        // the look unusable; no earlier style is tried and none is added.
        if (m_styleFormat >= styleFormats.size() || styleFormats[m_styleFormat].size < kFormatSize)
            return false;
        // The font index is the 16-bit field at offset 4 of the style format; formatFor writes it
        // into each derived cell format.
        m_font = u16(m_styles.body(styleFormats[m_styleFormat]), 4);
        // A hidden Hyperlink style is shown by splicing its flags, without kHidden, over the two
        // bytes at body offset 4.
        if (const std::uint16_t flags = u16(body, 4); flags & kHidden) {
            std::string shown;
            putU16(shown, static_cast<std::uint16_t>(flags & ~kHidden));
            m_edits.push_back({it->body + 4, 2, shown});
        }
        m_styleUsable = true;
        return true;
    }
    // Without a Hyperlink style, one is added only when the fonts, style format and style blocks
    // all exist and the first font holds its fixed fields.
    const StyleBlock& fonts = m_styles.fonts();
    if (!fonts.present || fonts.children.empty() || fonts.children.front().size < kFontFixedSize ||
        !m_styles.styleFormats().present || !m_styles.styles().present)
        return false;
    addHyperlinkStyle();
    m_styleUsable = true;
    return true;
}

// Appends three records through appendToBlock: a font, a style format using it, and a Hyperlink
// style using that format. m_font and m_styleFormat take the index each new record will have,
// which is the current size of its block.
void LinkLook::addHyperlinkStyle() {
    // The first font, underlined, in the theme's hyperlink colour with its colour cached.
    std::string font(m_styles.body(m_styles.fonts().children.front()));
    // Sets bit 0x0004 of the 16-bit field at offset 2 and keeps the other bits.
    setU16(font, 2, u16(font, 2) | 0x0004);
    font[8] = 0x01; // single underline
    const char colour[8] = {0x07,
                            static_cast<char>(kThemeHyperlinkColour),
                            0,
                            0,
                            static_cast<char>(m_colour.red),
                            static_cast<char>(m_colour.green),
                            static_cast<char>(m_colour.blue),
                            '\xFF'};
    // Overwrites the eight colour bytes at offset 12 with a theme colour whose cached red, green
    // and blue come from m_colour.
    font.replace(12, 8, colour, 8);
    // The new font's index is the count of fonts before it: with 5 fonts it becomes font 5.
    m_font = static_cast<std::uint32_t>(m_styles.fonts().children.size());
    appendToBlock(m_styles.fonts(), record(rt::Font, font));

    // A style of the font alone, as Excel writes it.
    std::string format;
    putU16(format, 0xFFFF);
    putU16(format, 0);
    putU16(format, static_cast<std::uint16_t>(m_font));
    format.append("\x00\x00\x00\x00\x00\x00\x10\x10\x3D\x00", 10);
    m_styleFormat = static_cast<std::uint32_t>(m_styles.styleFormats().children.size());
    appendToBlock(m_styles.styleFormats(), record(rt::Xf, format));

    std::string style;
    // The style body: its style format index, the built-in flag, the built-in id and the name.
    putU32(style, m_styleFormat);
    putU16(style, kBuiltIn);
    style += static_cast<char>(kHyperlinkStyle);
    style += '\xFF'; // no outline level
    appendWideString(style, "Hyperlink");
    appendToBlock(m_styles.styles(), record(rt::Style, style));
}

// Two splices per record: the count, one more than the block held when read, over the old count,
// and the record inserted at the block's end.
void LinkLook::appendToBlock(const StyleBlock& block, std::string_view record) {
    m_edits.push_back({block.countAt, 4, countSplice(static_cast<std::uint32_t>(block.children.size() + 1))});
    m_edits.push_back({block.insertAt, 0, std::string(record)});
}

// Memoised in m_given, so each format index is worked out once, nullopt answers included.
std::optional<std::uint32_t> LinkLook::formatFor(std::uint32_t old) {
    if (const auto given = m_given.find(old); given != m_given.end())
        return given->second;
    // The entry is created as nullopt before any work, so each early return below caches a failure
    // for this index.
    std::optional<std::uint32_t>& result = m_given[old];
    const std::vector<Record>& formats = m_styles.cellFormats().children;
    // Indices outside the cell formats, formats under 16 bytes and an unusable Hyperlink style all
    // give nullopt.
    if (old >= formats.size() || formats[old].size < kFormatSize || !useHyperlinkStyle())
        return result;

    // The derived format is the old one's first 16 bytes, with the Hyperlink style format at
    // offset 0, its font at offset 4 and kFontAttribute cleared in byte 14; both indices are cut
    // to 16 bits.
    std::string body(m_styles.body(formats[old]).substr(0, kFormatSize));
    setU16(body, 0, static_cast<std::uint16_t>(m_styleFormat));
    setU16(body, 4, static_cast<std::uint16_t>(m_font));
    body[14] = static_cast<char>(u8(body, 14) & ~kFontAttribute);
    // On first need every existing 16-byte cell format body is indexed; walking from the last down
    // leaves the lowest index for duplicate bodies, since later assignments overwrite earlier
    // ones.
    if (m_existing.empty())
        for (std::size_t i = formats.size(); i-- > 0;)
            if (formats[i].size == kFormatSize)
                m_existing[std::string(m_styles.body(formats[i]))] = static_cast<std::uint32_t>(i);
    // An identical format, read or already added, is reused instead of writing another.
    if (const auto same = m_existing.find(body); same != m_existing.end())
        return result = same->second;
    if (m_formatCount >= kMaxCellFormats)
        return result;
    // New records go in index order, so the nth one added gets the read count plus n minus one.
    m_formats += record(rt::Xf, body);
    m_existing.emplace(std::move(body), m_formatCount);
    return result = m_formatCount++;
}

// Applies the style edits and, when cell formats were added, m_formatCount over the cell format
// block's count and the new records at its end; being const, repeated calls give the same bytes.
std::string LinkLook::rewrittenStyles() const {
    std::vector<xml::Splice> edits = m_edits;
    if (!m_formats.empty()) {
        const StyleBlock& formats = m_styles.cellFormats();
        edits.push_back({formats.countAt, 4, countSplice(m_formatCount)});
        edits.push_back({formats.insertAt, 0, m_formats});
    }
    return xml::applySplices(m_styles.part(), std::move(edits));
}

} // namespace xlsb
