/*
 * Decides from the main part's content type whether a package is a spreadsheet workbook this
 * program handles, throwing otherwise.
 */
#include "ooxml/PackageFormat.h"

#include "ooxml/Namespaces.h"
#include "ooxml/Workbook.h"
#include "workbook/FileFormat.h"

#include <algorithm>
#include <array>

namespace ooxml {

void refuseNonWorkbookContentType(std::string_view contentType) {
    static constexpr std::array<std::string_view, 5> workbookTypes = {
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
        "application/vnd.ms-excel.sheet.macroEnabled.main+xml",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml",
        "application/vnd.ms-excel.template.macroEnabled.main+xml",
        "application/vnd.ms-excel.addin.macroEnabled.main+xml"};
    // Checked by prefix before the list, so a binary workbook gets its own message rather than the
    // generic refusal.
    if (contentType.starts_with(contentType::binaryWorkbook))
        throw Error("Unsupported workbook format: the file is a binary Excel workbook (.xlsb), not an OOXML "
                    "package");
    // Only an exact match with one of the five types passes; a type with parameters or different
    // case is refused.
    if (std::find(workbookTypes.begin(), workbookTypes.end(), contentType) == workbookTypes.end())
        workbook::refuseAsNotAWorkbook();
}

} // namespace ooxml
