#pragma once

#include "ooxml/Namespaces.h"
#include "ooxml/SheetScanner.h"
#include "ooxml/Workbook.h"
#include "package/PackageWriter.h"
#include "workbook/Background.h"
#include "workbook/SheetLinks.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace package {
class ZipPackage;
}

namespace ooxml {

class SharedStrings;
class Styles;

// What every worksheet of a workbook reads from.
struct WorkbookContext {
    const package::ZipPackage* package = nullptr;
    // The shared strings, read again when the save has let them go.
    std::function<const SharedStrings&()> sharedStrings;
    const Styles* styles = nullptr; // nullptr when the workbook has no styles part
    Flavour flavour = Flavour::Transitional;
    // One helper: it builds sheets one after the other, so no more than one part is being built at a time.
    workbook::Background* background = nullptr;
    std::function<void()> yield; // lets the caller's events run during long work
    // The cell format a linked cell gets, fixed when first asked; nullopt when the styles part cannot
    // be edited, which the save then reports.
    std::function<std::optional<std::uint32_t>(std::uint32_t)> linkedFormat;
};

class VisitedCell;

// A worksheet: visits its cells from a fresh scan of its part, and records the hyperlinks to add
// so that saving can splice them into the original bytes.
class WorksheetPart final : public Worksheet {
  public:
    WorksheetPart(WorkbookContext& context, std::string name, std::string partName, std::size_t entry);
    ~WorksheetPart() override;

    const std::string& name() const override { return m_name; }
    std::size_t entry() const { return m_entry; }
    void forEachCell(const std::function<void(const Cell&)>& visit) override;
    void addHyperlink(const Cell& cell, std::string_view address) override;
    const workbook::LinkCounts& linkCounts() const override { return m_ledger.counts(); }

    bool changed() const { return !m_links.empty(); }
    // Throws the Error that made the worksheet unreadable or its links unsafe to write; scans it first
    // when it was never visited, so that a damaged part is never passed on.
    void refuseWhenDamaged();
    const std::string& relationshipsPartName() const { return m_relationshipsPart; }
    bool hasRelationshipsPart() const;
    // Starts scanning the part on a helper thread, for the first visit to take over.
    void scanAhead();
    // The rewritten worksheet and its relationships part, built ahead where the last visit allowed.
    std::vector<package::PartOutput> outputs();

  private:
    friend class VisitedCell;

    // Compact, as a sheet may hold 65,530 of them: the texts live in m_linkTexts.
    struct NewLink {
        std::uint32_t row = 0;
        std::uint32_t column = 0;
        std::uint32_t oldFormat = 0;
        std::uint32_t newFormat = 0;
        std::uint32_t formatOffset = 0; // where the s value (or a new s attribute) goes; parts are < 1 GiB
        std::uint32_t formatRemoved = 0;
        std::uint32_t textStart = 0; // target, then location, then the displayed address
        std::uint32_t targetLength = 0;
        std::uint32_t locationLength = 0;
        std::uint32_t addressLength = 0; // only when displayed
        bool formatAttributeMissing = false;
        bool display = false; // the cell does not show the address as a plain string
        bool hasLocation = false;
    };
    std::string_view targetOf(const NewLink& link) const;
    std::string_view locationOf(const NewLink& link) const;
    std::string_view addressOf(const NewLink& link) const;
    void setLinkTexts(NewLink& link, std::string_view target, const std::optional<std::string>& location,
                      std::string_view address);

    void link(const CellRecord& cell, std::string_view address);
    void learnExistingLinks();
    std::string_view textOf(const CellRecord& cell, std::string& buffer) const;
    struct Scan {
        CellRecords records;
        SheetFacts facts;
    };
    std::unique_ptr<Scan> takeScan();
    std::unique_ptr<Scan> scanNow() const;
    bool settleLinks();
    void buildAhead();
    std::string partForEdits() const;
    void dropBuiltAhead();
    std::string rewrittenWorksheet(std::string part) const;
    std::string rewrittenRelationships() const;
    std::string relationshipsPrefixDeclaration(const NamespaceScope& scope, std::string& prefix) const;

    WorkbookContext& m_context;
    std::string m_name;
    std::string m_partName;
    std::size_t m_entry;
    std::string m_relationshipsPart;

    std::optional<SheetFacts> m_facts;
    CellRecords* m_records = nullptr; // while a visit runs
    const SharedStrings* m_strings = nullptr;
    const CellRecord* m_visiting = nullptr;

    std::vector<NewLink> m_links;
    std::string m_linkTexts;
    // Visits run in cell order, so links usually arrive sorted; a later visit may link a cell that an
    // earlier one passed over, and then the save sorts them.
    bool m_linksInCellOrder = true;
    workbook::SheetLinks m_ledger;
    std::optional<std::string> m_damage; // why the workbook must not be saved

    // Settled once the links are final: formats given, order and relationship ids fixed.
    bool m_settled = false;
    std::vector<std::size_t> m_order;            // m_links by cell, as written
    std::uint64_t m_firstRelationshipNumber = 1; // rId of the first new link

    // A scan started ahead of the first visit.
    std::shared_ptr<workbook::Background::Job> m_scanJob;
    std::shared_ptr<std::unique_ptr<Scan>> m_scanAhead;
    // The outputs, built and deflated on a helper while later sheets are visited.
    struct BuiltParts {
        package::DeflatedPart sheet;
        package::DeflatedPart relationships;
    };
    std::shared_ptr<workbook::Background::Job> m_buildJob;
    std::shared_ptr<BuiltParts> m_built;
};

} // namespace ooxml
