#pragma once

#include "convert/Spreadsheet.h"

#include <functional>
#include <memory>
#include <string>

namespace convert {

// True when the path names an existing folder; false also when it cannot be examined.
bool IsFolder(const std::string& path);

// A new application instance with the workbook open in it; failures reach the caller. yield, when
// given, lets window events run during the instance's long work.
std::unique_ptr<Application> OpenWorkbook(SpreadsheetFactory& factory, const std::string& path,
                                          std::function<void()> yield = {});

// True when a desktop spreadsheet program is running; any failure counts as not running.
bool ExcelIsRunning(SpreadsheetFactory& factory);

// True when an instance of the spreadsheet application can be made.
bool CheckExcel(SpreadsheetFactory& factory);

// Removes a file without ever reporting: yields once, then tries a plain delete and a forced one.
void DeleteFileQuietly(const std::string& path, const std::function<void()>& yield);
// Removes a file, read-only or not; failures reach the caller.
void ForceDeleteFile(const std::string& path);

// Removes the temporaries that interrupted saves left in the folder, which no save still writes.
void RemoveStaleTemporaries(const std::string& folder, const std::function<void()>& yield);

} // namespace convert
