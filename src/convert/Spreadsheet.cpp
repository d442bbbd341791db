/*
 * Filters the cells that UsedRange visits through the text test, and runs that test on the calling
 * thread.
 */
#include "convert/Spreadsheet.h"

namespace convert {

void Worksheet::UsedRangeWhere(const TextTest& mayMatter, const std::function<void(Range& cell)>& visit) {
    UsedRange([&](Range& cell) {
        bool matters = true;
        // A test that throws leaves matters true, so the visit meets the cell.
        try {
            matters = mayMatter(cell.Text());
        } catch (...) {
        }
        if (matters)
            visit(cell);
    });
}

} // namespace convert
