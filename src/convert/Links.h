#pragma once

#include "convert/Spreadsheet.h"
#include "core/Steps.h"

#include <functional>

namespace convert {

// What the cell walk needs from the window around it.
struct CellWalkHooks {
    std::function<void()> showBusy; // the main window's wait pointer, set for every worksheet
    std::function<void()> yield;    // lets window events run; called before every cell
    core::Reporter report;          // the error report
};

// Walks every cell of every worksheet's used range and adds the hyperlinks the rules call for.
// Failures of single cells are reported and passed over; any other failure reaches the caller.
void ProcessWorkbook(Workbook& workbook, const CellWalkHooks& hooks);

namespace Links {

// The four link rules on one cell's displayed text, each followed by its hyperlink when it holds.
void AddHyperlinks(Workbook& workbook, Range& cell, const core::Reporter& report);

} // namespace Links

} // namespace convert
