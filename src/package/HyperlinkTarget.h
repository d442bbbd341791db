#pragma once

#include "workbook/LinkAddress.h"

#include <optional>
#include <string>
#include <string_view>

// The relationship Target and the location Excel writes for a hyperlink address.
namespace package {

struct HyperlinkTarget {
    std::string target;                  // percent-encoded as Excel does; not yet XML-escaped
    std::optional<std::string> location; // the part after the first '#'
};

struct HyperlinkTargetResult {
    std::optional<HyperlinkTarget> value;
    std::string description; // why the address was refused, for the user
    std::string reason;      // the same, short, for a summary line
};

HyperlinkTargetResult hyperlinkTarget(std::string_view address);

} // namespace package
