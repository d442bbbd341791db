#pragma once

#include "package/PackageWriter.h"
#include "workbook/Background.h"
#include "workbook/CellRange.h"
#include "workbook/SheetLinks.h"
#include "workbook/Workbook.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace package {
class ZipPackage;
}

namespace xlsb {

class LinkLook;
class SharedStrings;
class Styles;

// What every worksheet of a workbook reads from.
struct BookContext {
    const package::ZipPackage* package = nullptr;
    const SharedStrings* sharedStrings = nullptr; // never null: an empty table when the workbook has none
    const Styles* styles = nullptr;               // nullptr when the workbook has no styles part
    LinkLook* look = nullptr;                     // likewise
    workbook::Background* background = nullptr;
    std::function<void()> yield; // lets the caller's events run during long work
};

// Where a worksheet part keeps what the engine needs besides its cells.
struct SheetFacts {
    std::size_t cellsBegin = 0; // the records between BrtBeginSheetData and BrtEndSheetData
    std::size_t cellsEnd = 0;
    std::size_t linkInsertAt = 0; // where new BrtHLink records go
    std::vector<workbook::CellRange> existingLinks;
    bool refusesHyperlinks = false; // protected without leave to insert hyperlinks
};

// Throws DamagedError for a worksheet part whose records do not hold together.
SheetFacts scanSheet(std::string_view part, const std::string& partName);

class VisitedCell;

// A worksheet of a binary workbook: visits its cells from its records and keeps the links to add, which
// the save turns into BrtHLink records, relationships and new cell formats.
class WorksheetPart final : public workbook::Worksheet {
  public:
    WorksheetPart(BookContext& context, std::string name, std::string partName, std::size_t entry);
    ~WorksheetPart() override;

    const std::string& name() const override { return m_name; }
    std::size_t entry() const { return m_entry; }
    void forEachCell(const std::function<void(const workbook::Cell&)>& visit) override;
    void addHyperlink(const workbook::Cell& cell, std::string_view address) override;
    const workbook::LinkCounts& linkCounts() const override { return m_ledger.counts(); }

    bool changed() const { return !m_links.empty(); }
    bool hasRelationshipsPart() const;
    // Throws the Error that made the worksheet unreadable; visits it first when it never was.
    void refuseWhenDamaged();
    // The rewritten worksheet and its relationships part; withoutLook counts the links whose cells could
    // not get the link look.
    std::vector<package::PartOutput> outputs(std::size_t& withoutLook);

  private:
    friend class VisitedCell;

    // Compact, as a sheet may hold 65,530 of them: the texts live in m_linkTexts.
    struct NewLink {
        std::uint32_t row = 0; // 1-based
        std::uint32_t column = 0;
        std::uint32_t oldFormat = 0;
        std::uint32_t newFormat = 0;
        std::size_t formatAt = 0; // the cell's three bytes of cell format, in the part
        std::size_t textStart = 0;
        std::uint32_t targetLength = 0;
        std::uint32_t locationLength = 0;
        std::uint32_t displayLength = 0; // set when the cell does not show the address as plain text
    };
    std::string_view targetOf(const NewLink& link) const;
    std::string_view locationOf(const NewLink& link) const;
    std::string_view displayOf(const NewLink& link) const;

    std::string readPart() const;
    void learnFacts(std::string_view part);
    void visitCells(std::string_view part, const std::function<void(const workbook::Cell&)>& visit);
    void link(const VisitedCell& cell, std::string_view address);
    // Gives every link its new cell format; counts those left with their own.
    void settleFormats(std::size_t& withoutLook);
    std::string rewrittenSheet(std::string part) const;
    std::string rewrittenRelationships() const;
    void buildAhead(std::string part);
    void dropBuiltAhead();

    BookContext& m_context;
    std::string m_name;
    std::string m_partName;
    std::size_t m_entry;
    std::string m_relationshipsPart;

    std::optional<SheetFacts> m_facts;
    workbook::SheetLinks m_ledger;
    std::vector<NewLink> m_links;
    std::string m_linkTexts;
    std::optional<std::string> m_damage; // why the workbook must not be saved
    const VisitedCell* m_visiting = nullptr;

    bool m_formatsSettled = false;
    std::size_t m_withoutLook = 0;
    std::uint64_t m_firstRelationshipNumber = 1;
    // The rewritten part, built and deflated on a helper while later sheets are visited.
    std::shared_ptr<workbook::Background::Job> m_buildJob;
    std::shared_ptr<package::DeflatedPart> m_built;
};

} // namespace xlsb
