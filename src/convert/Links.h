#pragma once

#include "convert/Spreadsheet.h"
#include "core/Steps.h"

#include <functional>

namespace convert {

// What the cell walk needs from the window around it.
struct CellWalkHooks {
    std::function<void()> showBusy; // the main window's wait pointer, set for every worksheet
    std::function<void()> yield;    // lets window events run; called before every cell that may link
    core::Reporter report;          // the error report
};

// Walks every cell of every worksheet's used range and adds the hyperlinks the rules call for; only the
// cells that pass MayLink are visited.
// Failures of single cells are reported and passed over; any other failure reaches the caller.
void ProcessWorkbook(Workbook& workbook, const CellWalkHooks& hooks);

namespace Links {

// Whether any of the link rules holds for a displayed text; safe to call on any thread.
bool MayLink(std::string_view text);

// The link rules on one cell's displayed text, each followed by its hyperlink when it holds.
void AddHyperlinks(Workbook& workbook, Range& cell, const core::Reporter& report);

} // namespace Links

} // namespace convert
