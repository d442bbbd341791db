#pragma once

#include <string>
#include <string_view>
#include <vector>

// The sheet list of the workbook part, in workbook order.
namespace ooxml {

struct SheetEntry {
    std::string name;
    std::string relationshipId; // empty when the sheet names none
};

std::vector<SheetEntry> parseSheetList(std::string_view bytes, const std::string& partName);

} // namespace ooxml
