#pragma once

#include "ooxml/Styles.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Gives cells the built-in "Hyperlink" cell style the way Excel applies a style.
namespace ooxml {

struct HyperlinkStyling {
    std::map<std::uint32_t, std::uint32_t> cellFormatFor; // old cell format index -> new one
    std::string part;                                     // the styles part with the additions
};

class StylesEditor;

// The style (found by builtinId 8, or added in Excel 2007's form) and one cell format per distinct
// old format: a copy with the hyperlink font and the style's xfId; everything else kept. Formats are
// handed out one at a time, so a worksheet's links can be written before later sheets are visited.
class HyperlinkStyleEditor {
  public:
    // Throws Error when the styles part cannot be edited (not stored as UTF-8, a list in a block).
    explicit HyperlinkStyleEditor(const Styles& styles);
    ~HyperlinkStyleEditor();

    // The linked format for a cell's format; the same answer every time it is asked.
    std::uint32_t formatFor(std::uint32_t oldFormat);
    // The styles part with the additions; no formats may be asked for afterwards.
    std::string finish();

  private:
    std::unique_ptr<Styles> m_completed; // the part with the lists it lacked, when it lacked any
    std::unique_ptr<StylesEditor> m_editor;
    std::map<std::uint32_t, std::uint32_t> m_given;
};

HyperlinkStyling applyHyperlinkStyle(const Styles& styles, const std::vector<std::uint32_t>& oldFormats);

} // namespace ooxml
