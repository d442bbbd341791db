#pragma once

#include <string_view>

// Refusing OOXML packages that are not spreadsheet workbooks.
namespace ooxml {

// Throws Error when the main part's content type is not a spreadsheet workbook one.
void refuseNonWorkbookContentType(std::string_view contentType);

} // namespace ooxml
