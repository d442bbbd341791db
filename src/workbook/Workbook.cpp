/*
 * Gives Worksheet a default filtered visit that runs the text test on the caller's thread for each
 * cell.
 */
#include "workbook/Workbook.h"

namespace workbook {

void Worksheet::forEachCellWhere(const TextTest& mayMatter, const std::function<void(const Cell&)>& visit) {
    constexpr std::size_t kYieldEvery = 4096;
    std::size_t passedOver = 0;
    forEachCell([&](const Cell& cell) {
        // Only passed-over cells count toward yielding: each 4096th one lets the caller's events
        // run.
        if (mayMatter(cell.text()))
            visit(cell);
        else if (++passedOver % kYieldEvery == 0)
            yieldToCaller();
    });
}

} // namespace workbook
