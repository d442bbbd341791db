/*
 * Decides for each add whether it becomes a new link, and keeps the counts reported as LinkCounts.
 * Each cell becomes one 64-bit key with the row in the high half, so keys sort in visiting order.
 * admit runs before each add, and linked or leftUnlinked reports how it went. m_lastCounted ties
 * these calls together, so repeated adds on one cell count that cell once.
 */
#include "workbook/SheetLinks.h"

#include <algorithm>

namespace workbook {
namespace {

std::uint64_t cellKey(std::uint32_t row, std::uint32_t column) {
    // Example: row 2, column 3 gives 0x0000000200000003, so every cell of row 2 sorts before any
    // cell of row 3.
    return std::uint64_t(row) << 32 | column;
}

} // namespace

void SheetLinks::setExisting(const std::vector<CellRange>& ranges) {
    m_existingCount = ranges.size();
    for (const CellRange& range : ranges) {
        if (range.single())
            m_existingCells.insert(cellKey(range.first.row, range.first.column));
        else
            m_rangeLinks.push_back(range);
    }
    // Sorting by first row lets insideRangeLink binary search. The running maximum of last rows
    // lets its backward scan stop once no earlier range reaches down to the row.
    std::sort(m_rangeLinks.begin(), m_rangeLinks.end(),
              [](const CellRange& a, const CellRange& b) { return a.first.row < b.first.row; });
    std::uint32_t highest = 0;
    for (const CellRange& range : m_rangeLinks) {
        highest = std::max(highest, range.last.row);
        m_rangeLastRowMax.push_back(highest);
    }
}

bool SheetLinks::insideRangeLink(std::uint32_t row, std::uint32_t column) const {
    auto i = static_cast<std::size_t>(
        std::upper_bound(m_rangeLinks.begin(), m_rangeLinks.end(), row,
                         [](std::uint32_t r, const CellRange& range) { return r < range.first.row; }) -
        m_rangeLinks.begin());
    // Example: ranges starting at rows 1, 5 and 8 that end at rows 10, 6 and 9 give maxima 10, 10,
    // 10. For row 7, upper_bound gives 2, and the scan tests the range from row 5, then the one
    // from row 1, which holds row 7.
    while (i > 0 && m_rangeLastRowMax[i - 1] >= row) {
        --i;
        if (m_rangeLinks[i].contains(row, column))
            return true;
    }
    return false;
}

bool SheetLinks::addedBefore(std::uint64_t key) const {
    // The set is checked first because after one out-of-order link, new keys go into the set
    // rather than the sorted list.
    if (!m_linkedOutOfOrder.empty() && m_linkedOutOfOrder.contains(key))
        return true;
    // In visiting order every cell comes after the last one linked: no search needed.
    if (m_linkedCells.empty() || m_linkedCells.back() < key)
        return false;
    return std::binary_search(m_linkedCells.begin(), m_linkedCells.end(), key);
}

bool SheetLinks::admit(std::uint32_t row, std::uint32_t column) {
    const std::uint64_t key = cellKey(row, column);
    // Read before any return, so a cell the previous add already counted is not counted again.
    const bool countedAlready = m_lastCounted == key;
    if (addedBefore(key))
        return false;
    if (!m_existingCells.empty() && m_existingCells.contains(key)) {
        if (!countedAlready)
            ++m_counts.alreadyLinked;
        m_lastCounted = key;
        return false;
    }
    if (insideRangeLink(row, column))
        return false;
    // The limit counts the existing links plus the new ones. Reaching it turns on refusal for the
    // rest of the worksheet.
    if (!m_refused && m_existingCount + m_counts.linked >= kMaxLinksPerWorksheet)
        refuseAll("Worksheet '" + m_sheetName +
                      "' already has 65,530 hyperlinks, the most Excel allows; further hyperlinks were not "
                      "added to it",
                  "worksheet '" + m_sheetName + "' reached Excel's limit of 65,530 hyperlinks");
    if (m_refused) {
        if (!countedAlready)
            ++m_counts.unlinked;
        m_lastCounted = key;
        // Only the first refused add throws. Moving the description out and resetting it makes
        // refusesQuietly true from then on.
        if (m_refusal) {
            const std::string description = std::move(*m_refusal);
            m_refusal.reset();
            throw Error(description);
        }
        return false;
    }
    return true;
}

void SheetLinks::linked(std::uint32_t row, std::uint32_t column) {
    const std::uint64_t key = cellKey(row, column);
    // admit or leftUnlinked counted this cell as unlinked before this add succeeded, so that count
    // is taken back.
    if (m_lastCounted == key && m_counts.unlinked > 0)
        --m_counts.unlinked; // an earlier add on the cell failed, this one holds
    m_lastCounted = key;
    ++m_counts.linked;
    // Keys stay in the sorted vector while they arrive in increasing order. The first key not
    // above the last one sends that key and every later key to the hash set.
    if (m_linkedOutOfOrder.empty() && (m_linkedCells.empty() || m_linkedCells.back() < key))
        m_linkedCells.push_back(key);
    else
        m_linkedOutOfOrder.insert(key);
}

void SheetLinks::leftUnlinked(std::uint32_t row, std::uint32_t column, const std::string& reason) {
    const std::uint64_t key = cellKey(row, column);
    if (m_lastCounted != key)
        ++m_counts.unlinked;
    m_lastCounted = key;
    noteReason(reason);
}

void SheetLinks::refuseAll(std::string description, const std::string& reason) {
    if (m_refused)
        return;
    m_refused = true;
    m_refusal = std::move(description);
    noteReason(reason);
}

void SheetLinks::noteReason(const std::string& reason) {
    std::string& reasons = m_counts.unlinkedReason;
    // Each reason is kept once. The test is a substring search, so a reason already contained in
    // the text is not appended again.
    if (reasons.find(reason) == std::string::npos)
        reasons += (reasons.empty() ? "" : "; ") + reason;
}

} // namespace workbook
