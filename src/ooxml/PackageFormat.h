#pragma once

#include <string_view>

namespace package {
class ZipPackage;
}

// Refusing zip packages that are not OOXML spreadsheet workbooks.
namespace ooxml {

// Throws Error when the zip is another kind of document (OpenDocument).
void refuseOtherZipFormats(const package::ZipPackage& package);

// Throws Error when the main part's content type is not a spreadsheet workbook one.
void refuseNonWorkbookContentType(std::string_view contentType);

} // namespace ooxml
