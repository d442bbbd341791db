/*
 * Tells from content which engine reads a zip package. Without [Content_Types].xml, an
 * OpenDocument mimetype gets an unsupported-format error, and anything else is damaged. With it,
 * the main part's content type decides: the binary workbook prefix gives BinaryWorkbook, and any
 * other type gives Workbook, including an empty one.
 */
#include "package/PackageKind.h"

#include "package/ContentTypes.h"
#include "package/MainPart.h"
#include "package/ZipPackage.h"
#include "workbook/FileFormat.h"
#include "workbook/Workbook.h"

namespace package {
namespace {

constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
constexpr std::string_view kBinaryWorkbook = "application/vnd.ms-excel.sheet.binary.macroEnabled.main";

// OpenDocument packages name their type in a first entry "mimetype".
void refuseOpenDocument(const ZipPackage& package) {
    const auto mimetype = package.find("mimetype");
    if (!mimetype)
        return;
    const std::string type = package.read(*mimetype);
    // The spreadsheet prefix is tested before the general OpenDocument prefix, which would also
    // match it.
    if (type.starts_with("application/vnd.oasis.opendocument.spreadsheet"))
        throw workbook::Error(
            "Unsupported workbook format: the file is an OpenDocument spreadsheet (.ods); " +
            std::string(workbook::kFormatsConverted));
    if (type.starts_with("application/vnd.oasis.opendocument"))
        throw workbook::Error(
            "Unsupported file format: the file is an OpenDocument file, not an Excel workbook; " +
            std::string(workbook::kFormatsConverted));
}

} // namespace

PackageKind kindOf(const ZipPackage& package) {
    // The mimetype entry is examined only when the content types part is missing.
    if (!package.find(kContentTypesPart)) {
        refuseOpenDocument(package);
        workbook::damaged("the package has no [Content_Types].xml");
    }
    const ContentTypes contentTypes(package.read(kContentTypesPart), std::string(kContentTypesPart));
    return findMainPart(package, contentTypes).contentType.starts_with(kBinaryWorkbook)
               ? PackageKind::BinaryWorkbook
               : PackageKind::Workbook;
}

} // namespace package
