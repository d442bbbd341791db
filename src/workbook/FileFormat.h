#pragma once

#include <memory>
#include <string>
#include <string_view>

// Reading a workbook file and telling its format by content, never by its name.
namespace workbook {

class CompoundFile;

enum class Format { ZipPackage, Biff8 };

// What a refusal adds so that the user learns what would be accepted.
inline constexpr std::string_view kFormatsConverted =
    "Veltaro converts .xlsx, .xlsm, .xltx, .xltm, .xlsb and .xls workbooks";

// Throw the Errors that refuse a file which is no workbook at all, an encrypted one, and an Excel 5.0/95
// one; the .xls engine meets the last two again inside the Workbook stream.
[[noreturn]] void refuseAsNotAWorkbook();
[[noreturn]] void refuseAsEncrypted();
[[noreturn]] void refuseAsExcel95();

// The whole file; throws Error with the system's wording when it cannot be read.
std::shared_ptr<const std::string> readWholeFile(const std::string& path);
// What the descriptor gives until its end (a pipe too); throws Error as readWholeFile does.
std::string readToEnd(int fd, std::size_t expectedSize = 0);

// What these bytes hold: a zip package (whose content tells its engine) or a compound file with a BIFF8
// Workbook stream. Throws Error naming the format for everything else (empty, encrypted, Excel 5.0/95, ...).
Format detectFormat(std::string_view bytes);
// The same from the first bytes alone: every compound file is the .xls engine's, which reads its container
// once and refuses what detectFormat refuses in it (refuseUnlessExcel97).
Format engineFor(std::string_view bytes);
// Throws the Error detectFormat gives a compound file that holds no Excel 97-2003 workbook.
void refuseUnlessExcel97(const CompoundFile& container);

} // namespace workbook
