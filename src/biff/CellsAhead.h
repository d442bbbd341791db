#pragma once

#include "biff/SheetRecords.h"

#include <functional>
#include <string>
#include <string_view>

namespace biff {

// Hands out a sheet's cells in visiting order (as biff::forEachCell does).
using CellWalk = std::function<void(const std::function<void(const SheetCell&)>&)>;
// The displayed text of a cell; may use the buffer.
using CellText = std::function<std::string_view(const SheetCell&, std::string& buffer)>;
// Visits one cell and its text; text is null for the cell whose text threw, which comes last.
using CellVisit = std::function<void(const SheetCell& cell, const std::string_view* text)>;

// Visits what walk hands out, each cell with its text, in the same order and with the same failures as
// walking and visiting in turn would, but with walk and text running on a helper thread a batch of cells
// ahead of visit: reading the records and making the texts takes about as long as the link rules do.
// Texts that lie in stable (the stream) are handed on as they are, others are copied. What walk or text
// throws is rethrown here after the cells before it were visited; when visit throws, the helper stops.
void visitCellsAhead(const CellWalk& walk, const CellText& text, std::string_view stable, const CellVisit& visit);

} // namespace biff
