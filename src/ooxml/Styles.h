#pragma once

#include "workbook/NumberFormat.h"
#include "xml/Splice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The styles part as far as the engine needs it: the number format of each cell format, and the
// lists (with their byte positions) that the Hyperlink style is written into. Entries inside
// markup-compatibility blocks count where the block stands, as read by AlternateContent.
namespace ooxml {

struct StyleList {
    xml::ElementSpan element;
    std::uint32_t count = 0; // children present
};

struct CellFormat {
    std::vector<std::pair<std::string, std::string>> attributes; // qualified name and value, in order
    std::uint64_t childrenBegin = 0;                             // raw children (alignment, protection, ...)
    std::uint64_t childrenEnd = 0;
    std::string_view attribute(std::string_view name) const;
};

struct FontChild {
    std::string local;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

struct NamedCellStyle {
    std::string name;
    std::optional<std::uint32_t> xfId;
    std::optional<std::uint32_t> builtinId;
    std::uint64_t begin = 0;
};

class Styles {
  public:
    // A workbook without a styles part gets Excel's default one.
    static std::string defaultPart();

    Styles(std::string bytes, std::string partName);

    // The part with Excel's default lists in place of those that cell formats need and the part lacks
    // or leaves empty (fonts, fills, borders, cellStyleXfs, cellXfs, cellStyles), in schema order;
    // nullopt when none is missing.
    std::optional<std::string> withListsCellFormatsNeed() const;

    // The number format of a cell format, or nullptr when it adds nothing to what the cell shows.
    const workbook::NumberFormat* numberFormatOf(std::uint32_t cellFormat) const {
        return m_numberFormats.ofCellFormat(cellFormat);
    }

    const std::string& bytes() const { return m_bytes; }
    const std::string& partName() const { return m_partName; }
    bool utf8() const { return m_utf8; }
    // The root is a SpreadsheetML styleSheet.
    bool isStyleSheet() const { return m_styleSheet; }
    // A whole list inside a markup-compatibility block: entries added to one branch would be missing
    // from the others.
    bool wrapsList() const { return m_wrapsList; }
    bool editable() const { return m_utf8 && m_styleSheet && !m_wrapsList; }
    const xml::ElementSpan& root() const { return m_root; }
    const StyleList& fonts() const { return m_fonts; }
    const StyleList& cellStyleXfs() const { return m_cellStyleXfs; }
    const StyleList& cellXfs() const { return m_cellXfs; }
    const StyleList& cellStyles() const { return m_cellStyles; }
    const std::vector<std::vector<FontChild>>& fontChildren() const { return m_fontChildren; }
    // The namespace declarations on each font's start tag, as attribute markup.
    const std::vector<std::string>& fontDeclarations() const { return m_fontDeclarations; }
    const std::vector<std::uint32_t>& styleFormatFonts() const { return m_styleFormatFonts; }
    const std::vector<CellFormat>& cellFormats() const { return m_cellFormats; }
    const std::vector<NamedCellStyle>& namedStyles() const { return m_namedStyles; }

    static int rankOf(std::string_view local);

    struct Builder;

  private:
    std::string m_bytes;
    std::string m_partName;
    bool m_utf8 = true;
    bool m_styleSheet = false;
    bool m_wrapsList = false;
    xml::ElementSpan m_root;
    std::vector<std::pair<int, std::uint64_t>> m_topLevel; // rank (schema position) and offset of each child
    StyleList m_fonts, m_fills, m_borders, m_cellStyleXfs, m_cellXfs, m_cellStyles;
    std::vector<std::vector<FontChild>> m_fontChildren;
    std::vector<std::string> m_fontDeclarations;
    std::vector<std::uint32_t> m_styleFormatFonts;
    std::vector<CellFormat> m_cellFormats;
    std::vector<NamedCellStyle> m_namedStyles;
    workbook::NumberFormats m_numberFormats;
};

std::optional<std::uint32_t> parseUnsigned(std::string_view text);

} // namespace ooxml
