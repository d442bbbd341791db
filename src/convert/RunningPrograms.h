#pragma once

#include <string>

namespace convert {

// True when a desktop spreadsheet program runs: a process of LibreOffice started for Calc, of
// Gnumeric, or of Excel under Wine, as listed in the process folder (normally /proc).
bool desktopSpreadsheetProgramRunning(const std::string& processFolder);

} // namespace convert
