#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsb {

// A sheet as the workbook part lists it, in tab order.
struct SheetEntry {
    std::string name;
    std::string relationshipId; // empty when the record names none
};

// Throws DamagedError when a sheet record is not laid out as released Excel writes it.
std::vector<SheetEntry> readSheetList(std::string_view part, const std::string& partName);

} // namespace xlsb
