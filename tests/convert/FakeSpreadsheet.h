#pragma once

#include "convert/Spreadsheet.h"

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

// A spreadsheet application in memory: workbooks are lists of worksheets of cell texts.
// Saving writes a small text file naming the source, so tests can see which workbook went where.
class FakeSpreadsheet : public convert::SpreadsheetFactory {
  public:
    using Sheet = std::vector<std::string>;

    struct Link {
        std::string workbook;
        int sheet;
        int cell;
        std::string address;
        bool operator==(const Link&) const = default;
    };

    std::unique_ptr<convert::Application> createApplication() override;
    bool desktopSpreadsheetRunning() override { return desktopRunning; }

    std::map<std::string, std::vector<Sheet>> workbooks; // by path; a missing path cannot be opened
    bool cannotStart = false;
    bool desktopRunning = false;
    bool refuseLinks = false;         // every add fails
    std::set<std::string> unsaveable; // targets whose save fails
    // Called before each cell is visited, e.g. to press a button in the middle of a run.
    std::function<void()> beforeCell;

    std::vector<Link> links;
    std::vector<std::string> opened;
    int instances = 0;
    int quits = 0;
};

} // namespace testing_support
