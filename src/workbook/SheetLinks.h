#pragma once

#include "workbook/CellRange.h"
#include "workbook/Workbook.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace workbook {

inline constexpr std::size_t kMaxLinksPerWorksheet = 65530; // Excel repairs a sheet with more

// The rules every engine applies to the adds on one worksheet, counted in cells:
// - the first add on a cell wins; later adds on it are left out;
// - a cell that already had a hyperlink keeps it and counts as already linked;
// - a cell inside an existing range link keeps that link;
// - when the worksheet refuses links (Excel's limit, protection, ...), the first refused add fails
//   with a description naming the worksheet, and later ones are dropped without another failure:
//   one report per worksheet, not thousands of identical ones.
class SheetLinks {
  public:
    explicit SheetLinks(std::string sheetName) : m_sheetName(std::move(sheetName)) {}

    // The hyperlinks the worksheet had when opened; given before the first add.
    void setExisting(const std::vector<CellRange>& ranges);

    // Whether an add on the cell should become a new link. Throws Error for the first refused add.
    bool admit(std::uint32_t row, std::uint32_t column);
    // The engine put the admitted link on the cell.
    void linked(std::uint32_t row, std::uint32_t column);
    // The add on this cell failed on its own (its address, ...); a cell is counted once.
    void leftUnlinked(std::uint32_t row, std::uint32_t column, const std::string& reason);
    // From now on every add is refused: the next one fails with description, later ones are dropped.
    void refuseAll(std::string description, const std::string& reason);

    // Every further add is refused and its one failure already reported: an add now only counts the cell.
    bool refusesQuietly() const { return m_refused && !m_refusal; }

    const std::string& sheetName() const { return m_sheetName; }
    std::size_t existingCount() const { return m_existingCount; }
    const LinkCounts& counts() const { return m_counts; }

  private:
    bool insideRangeLink(std::uint32_t row, std::uint32_t column) const;
    bool addedBefore(std::uint64_t key) const;
    void noteReason(const std::string& reason);

    std::string m_sheetName;
    LinkCounts m_counts;
    std::size_t m_existingCount = 0;
    std::unordered_set<std::uint64_t> m_existingCells; // single-cell links
    std::vector<CellRange> m_rangeLinks;               // by first row
    std::vector<std::uint32_t> m_rangeLastRowMax;      // running maximum of their last rows
    // Adds come in visiting order, so the cells linked form a sorted list until a second visit.
    std::vector<std::uint64_t> m_linkedCells;
    std::unordered_set<std::uint64_t> m_linkedOutOfOrder;
    std::optional<std::uint64_t> m_lastCounted; // the cell an add was last counted for
    std::optional<std::string> m_refusal;       // the description still to report
    bool m_refused = false;
};

} // namespace workbook
