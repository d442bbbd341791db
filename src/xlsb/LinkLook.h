#pragma once

#include "xlsb/Styles.h"
#include "xml/Splice.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

// The look Excel gives a link cell in a binary workbook: the built-in "Hyperlink" style (its font: the
// first font, underlined, in the theme's hyperlink colour), added once when the workbook lacks it, and
// for each cell format a cell format that takes its font and parent style from it. Nothing is renumbered:
// new fonts, formats and styles go after the last of their kind.
namespace xlsb {

// The colour of the theme's hyperlinks, as red, green and blue.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0xFF;
};

class LinkLook {
  public:
    LinkLook(const Styles& styles, Rgb hyperlinkColour);

    // The cell format a link cell with format old gets; nullopt when the workbook is at Excel's limit of
    // cell formats, so the link goes in without the look.
    std::optional<std::uint32_t> formatFor(std::uint32_t old);

    bool changed() const { return !m_edits.empty() || !m_formats.empty(); }
    // The styles part with the look's records and counts.
    std::string rewrittenStyles() const;

  private:
    // Finds the Hyperlink style, or adds it; false when the styles part has no room for it.
    bool useHyperlinkStyle();
    void addHyperlinkStyle();
    // Splices that put a record after the last one of a block and count it there.
    void appendToBlock(const StyleBlock& block, std::string_view record);

    const Styles& m_styles;
    Rgb m_colour;
    std::optional<bool> m_styleUsable;
    std::uint32_t m_styleFormat = 0; // the Hyperlink style's cell style format
    std::uint32_t m_font = 0;        // and its font
    std::map<std::uint32_t, std::optional<std::uint32_t>> m_given;
    std::unordered_map<std::string, std::uint32_t> m_existing; // cell format bodies, filled when first needed
    std::uint32_t m_formatCount = 0;
    std::string m_formats;            // the new cell format records
    std::vector<xml::Splice> m_edits; // the style's records and counts
};

} // namespace xlsb
