#pragma once

#include "biff/SheetRecords.h"
#include "workbook/LinkAddress.h"
#include "workbook/SheetLinks.h"
#include "workbook/Workbook.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace biff {

struct Book;
class LinkLook;
class StreamEdits;

// A worksheet of a BIFF8 workbook: visits its cells from its records and keeps the links to add, which
// the save turns into HLINK records and new cell formats.
class WorksheetSubstream final : public workbook::Worksheet {
  public:
    WorksheetSubstream(const Book& book, std::string name, std::size_t bof, SheetFacts facts);

    const std::string& name() const override { return m_name; }
    void forEachCell(const std::function<void(const workbook::Cell&)>& visit) override;
    // A large sheet's cells are screened a stretch at a time, on a helper and here, ahead of the visit.
    void forEachCellWhere(const TextTest& mayMatter,
                          const std::function<void(const workbook::Cell&)>& visit) override;
    void addHyperlink(const workbook::Cell& cell, std::string_view address) override;
    const workbook::LinkCounts& linkCounts() const override { return m_ledger.counts(); }

    bool changed() const { return !m_links.empty(); }
    std::size_t newLinks() const { return m_links.size(); }
    // Throws the Error that made the worksheet unreadable; visits it first when it never was.
    void refuseWhenDamaged();
    // Throws the Error for a cell whose format does not exist: new formats would give it one.
    void refuseNewFormats() const;
    // The cell formats its link cells have now.
    void addFormatsInUse(std::set<std::uint16_t>& formats) const;
    // Its HLINK records, and the new formats of its link cells; counts the links that got no look.
    void addEdits(StreamEdits& edits, LinkLook& look, std::size_t& withoutLook) const;

  private:
    class VisitedCell;
    class Visits;
    struct ScreenedStretch;
    struct NewLink {
        std::uint16_t row = 0; // 0-based
        std::uint16_t column = 0;
        std::uint16_t format = 0;
        std::uint16_t recordLength = 0;
        std::uint32_t chunk = 0; // where its HLINK record is in m_records
        std::uint32_t recordStart = 0;
        std::size_t formatAt = 0;
    };
    std::string_view textOf(const SheetCell& cell, std::string& buffer) const;
    struct Screening;
    void screen(std::size_t stretch, Screening& screening, ScreenedStretch& out) const noexcept;
    // Keeps in first the first cell whose format does not exist.
    void noteMissingFormat(const SheetCell& cell, std::optional<workbook::DamagedError>& first) const;
    void link(const SheetCell& cell, std::string_view displayed, std::string_view address);
    workbook::DamagedError missingFormat(std::uint32_t row, std::uint32_t column, std::uint16_t format) const;

    const Book& m_book;
    std::string m_name;
    std::size_t m_bof;
    SheetFacts m_facts;
    workbook::SheetLinks m_ledger;
    std::vector<NewLink> m_links;
    // The HLINK records, made as the links come, in pieces that never move once written.
    std::vector<std::string> m_records;
    bool m_linksInCellOrder = true;
    bool m_visited = false;
    std::optional<std::string> m_damage;                   // why the workbook must not be saved
    std::optional<workbook::DamagedError> m_missingFormat; // a cell whose format does not exist
    const VisitedCell* m_visiting = nullptr;
};

} // namespace biff
