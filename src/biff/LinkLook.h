#pragma once

#include "biff/Globals.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

// The look Excel gives a link cell in a BIFF8 workbook: the built-in "Hyperlink" style (its font: the
// Normal font, blue, underlined), added once when the workbook lacks it, and for each cell format a
// cell format that takes its font and parent style from it. Nothing is renumbered: new fonts, formats
// and styles go after the last of their kind.
namespace biff {

class LinkLook {
  public:
    explicit LinkLook(const Globals& globals);

    // The cell format a link cell with format old gets; nullopt when the workbook is at Excel's limit
    // of formats or fonts, so the link goes in without the look.
    std::optional<std::uint16_t> formatFor(std::uint16_t old);

    // The records to insert, each group after the last record of its kind (empty when none).
    const std::string& newFonts() const { return m_fonts; }
    const std::string& newFormats() const { return m_formats; }
    const std::string& newStyles() const { return m_styles; }
    // XFCRC with its count and checksum over every format, old and new; nullopt when it must stay as
    // it was (no XFCRC, or one that no longer matched the formats when the workbook was opened).
    std::optional<std::string> newChecksumBody() const;

  private:
    // Does nothing when the workbook is at its font or cell format limit.
    void addHyperlinkStyle();
    std::uint16_t appendFormat(std::string body);

    const Globals& m_globals;
    std::uint16_t m_formatCount;
    std::optional<std::uint16_t> m_styleFormat; // the Hyperlink style's XF
    std::uint16_t m_font = 0;                   // the Hyperlink style's font
    bool m_styleTried = false;
    bool m_checksumMatched = false;
    std::uint32_t m_oldFormatsChecksum = 0; // over the workbook's own cell formats
    bool m_existingIndexed = false;
    std::map<std::uint16_t, std::optional<std::uint16_t>> m_given;
    std::unordered_map<std::string, std::uint16_t> m_existing; // cell format bodies, filled when first needed
    std::string m_fonts, m_formats, m_styles;
};

// Excel's checksum of the cell formats ([MS-OSHARED] MsoCrc32).
std::uint32_t formatChecksum(std::uint32_t crc, std::string_view bytes);

} // namespace biff
