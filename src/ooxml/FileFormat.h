#pragma once

#include <memory>
#include <string>
#include <string_view>

// Reading a workbook file and refusing what is not an OOXML spreadsheet package, by content.
namespace ooxml {

class ZipPackage;

// The whole file; throws Error with the system's wording when it cannot be read.
std::shared_ptr<const std::string> readWholeFile(const std::string& path);

// Throws Error naming the format when the bytes are not a zip package (legacy .xls, encrypted, ...).
void refuseNonZipFile(std::string_view bytes);

// Throws Error when the zip is another kind of document (OpenDocument).
void refuseOtherZipFormats(const ZipPackage& package);

// Throws Error when the main part's content type is not a spreadsheet workbook one.
void refuseNonWorkbookContentType(std::string_view contentType);

} // namespace ooxml
