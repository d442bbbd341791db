#pragma once

namespace package {

class ZipPackage;

// The kinds of zip package that an engine reads.
enum class PackageKind {
    Workbook,       // an OOXML spreadsheet (.xlsx, .xlsm, .xltx, .xltm, .xlam)
    BinaryWorkbook, // an Excel binary workbook (.xlsb)
};

// Tells by content, never by name, which engine reads the package; throws Error for a package that is no
// workbook Veltaro converts (OpenDocument files, other Office documents) and DamagedError for one whose
// main part cannot be found.
PackageKind kindOf(const ZipPackage& package);

} // namespace package
