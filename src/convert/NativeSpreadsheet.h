#pragma once

#include "convert/Spreadsheet.h"

namespace convert {

// The spreadsheet application on our own workbook engine.
class NativeSpreadsheetFactory : public SpreadsheetFactory {
  public:
    std::unique_ptr<Application> createApplication() override;
    bool desktopSpreadsheetRunning() override;
};

} // namespace convert
