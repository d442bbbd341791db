#pragma once

#include "xlsb/LinkLook.h"

#include <string>
#include <string_view>

namespace xlsb {

// The hyperlink colour of a theme part (DrawingML), or Excel's blue when the theme gives none.
Rgb themeHyperlinkColour(std::string_view themePart, const std::string& partName);

} // namespace xlsb
