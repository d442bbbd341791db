#pragma once

#include "ooxml/Styles.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Gives cells the built-in "Hyperlink" cell style the way Excel applies a style.
namespace ooxml {

struct HyperlinkStyling {
    std::map<std::uint32_t, std::uint32_t> cellFormatFor; // old cell format index -> new one
    std::string part;                                     // the styles part with the additions
};

// The style (found by builtinId 8, or added in Excel 2007's form) and one cell format per distinct
// old format: a copy with the hyperlink font and the style's xfId; everything else kept.
HyperlinkStyling applyHyperlinkStyle(const Styles& styles, const std::vector<std::uint32_t>& oldFormats);

} // namespace ooxml
