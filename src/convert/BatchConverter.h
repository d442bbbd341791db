#pragma once

#include "convert/Spreadsheet.h"

#include <functional>
#include <string>
#include <vector>

namespace convert {

// Where the run saves a workbook: the output folder, the separator and the source's file name,
// with the doubled separators of the join folded.
std::string targetPathFor(const std::string& outputFolder, const std::string& source);

// The outcome of one workbook, as the batch converter prints it.
struct BatchResult {
    bool converted = false;
    std::string line;
};

// Converts workbooks without a window: the same engine, rules and save as "Start Adding", with the
// report of each workbook in one line.
class BatchConverter {
  public:
    BatchConverter(SpreadsheetFactory& factory, std::string outputFolder);

    BatchResult convert(const std::string& source);

    // Converts every workbook on up to `jobs` threads, each workbook in an instance of its own.
    // Results come back in the sources' order; workbooks that share a target are converted in that
    // order too, so the later one's result is the one that stays, as in a run.
    std::vector<BatchResult> convertAll(const std::vector<std::string>& sources, unsigned jobs,
                                        const std::function<void(std::size_t, const BatchResult&)>& done);

  private:
    SpreadsheetFactory& m_factory;
    std::string m_outputFolder;
};

} // namespace convert
