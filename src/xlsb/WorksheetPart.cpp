/*
 * Reads a binary worksheet part's records to visit its cells, and keeps the hyperlinks a caller
 * adds so the save can rewrite the part. On the first visit, scanSheet finds the cell-data span,
 * the existing links, the protection and the offset where new BrtHLink records go; visitCells then
 * walks only that span. Each added link remembers the absolute offset of its cell's three format
 * bytes. rewrittenSheet patches those bytes in place and inserts the new records, and
 * rewrittenRelationships numbers the matching relationships from the same first id. A large
 * changed part may be rebuilt on a background job, which any later link first waits for and
 * discards.
 */
#include "xlsb/WorksheetPart.h"

#include "package/HyperlinkTarget.h"
#include "package/PackageNames.h"
#include "package/PartNames.h"
#include "package/Relationships.h"
#include "package/ZipPackage.h"
#include "workbook/CellValues.h"
#include "workbook/ExactType.h"
#include "workbook/LittleEndian.h"
#include "workbook/NumberFormat.h"
#include "workbook/Yield.h"
#include "xlsb/LinkLook.h"
#include "xlsb/RecordTypes.h"
#include "xlsb/Records.h"
#include "xlsb/SharedStrings.h"
#include "xlsb/Styles.h"

#include <algorithm>
#include <array>

namespace xlsb {

using namespace workbook::le;
using workbook::Error;
namespace {

// Excel's grid limits; row and column fields read from records are 0-based and must stay below
// these.
constexpr std::uint32_t kRows = 1048576, kColumns = 16384;
// Smaller parts are built at the save: handing them to a helper would cost more than it saves.
constexpr std::size_t kBuildAheadFrom = std::size_t(1) << 20;
// Counts cells, not records, so rows of skipped non-cell records do not trigger a yield.
constexpr std::size_t kYieldEvery = 4096; // cells

// The first top-level record of each kind that Excel writes after the hyperlinks of a worksheet.
constexpr std::array<std::uint32_t, 21> kAfterHyperlinks = {
    0x1DD, 0x1DC, 0x1DE, 0x1DF, 0x188, 0x18A, 0x271, 0x25D,        0x288,       0x250,       0x226,
    0x227, 0x228, 0x232, 0x27E, 0x283, 0x22A, 0x294, rt::FrtBegin, rt::AcBegin, rt::EndSheet};
// Collections that come before the hyperlinks and may hold future-record blocks of their own: a block
// inside one is no place for them.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 6> kCollections = {{
    {0x0A1, 0x0A2}, // autofilter
    {0x0B1, 0x0B2}, // merged cells
    {0x1CD, 0x1CE}, // conditional formatting
    {0x1CF, 0x1D0}, // its rules
    {0x1EF, 0x1F0}, // data consolidation
    {0x23D, 0x23E}, // data validations
}};
// Byte offsets in the BrtSheetProtection body of the locked flag and of the flag that allows
// inserting hyperlinks.
constexpr std::size_t kProtectionLocked = 2, kProtectionInsertHyperlinks = 34;

bool isCell(std::uint32_t type) {
    // Relies on the cell record types being numbered from 0 up to ShortIsst; the rich-string cell
    // lies outside that run.
    return type <= rt::ShortIsst || type == rt::CellRString;
}

bool isShortCell(std::uint32_t type) {
    // Short cells carry no column field; their column is one past the previous cell of the row.
    return type >= rt::ShortBlank && type <= rt::ShortIsst;
}

} // namespace

// Walks every top-level record in three places: before, inside and after the sheet data. Only
// records after the data are examined for protection, hyperlinks and anchors.
SheetFacts scanSheet(std::string_view part, const std::string& partName) {
    SheetFacts facts;
    TopLevelReader reader(part, partName);
    Record record;
    enum { Before, InData, After } place = Before;
    int depth = 0;
    std::size_t lastLinkEnd = 0, firstAnchor = 0;
    while (reader.next(record)) {
        if (place == Before) {
            if (record.type == rt::BeginSheetData) {
                place = InData;
                // Setting both ends here leaves an empty span until the closing record is met.
                facts.cellsBegin = facts.cellsEnd = record.end();
            }
            continue;
        }
        if (place == InData) {
            if (record.type == rt::EndSheetData) {
                place = After;
                // The end is the start of BrtEndSheetData, so the closing record itself falls
                // outside the visited span.
                facts.cellsEnd = record.start;
            }
            continue;
        }
        // Protection is read at any collection depth, because this check runs before the depth
        // test.
        if (record.type == rt::SheetProtection) {
            Fields fields(reader.records(), record);
            fields.skip(kProtectionLocked);
            const bool locked = fields.u32() != 0;
            // Skips from just past the 4-byte locked flag to the insert-hyperlinks flag: 34 - 2 -
            // 4 = 28 bytes.
            fields.skip(kProtectionInsertHyperlinks - kProtectionLocked - 4);
            // Refused only when the sheet is locked and the insert-hyperlinks flag is zero; an
            // unlocked sheet never refuses.
            facts.refusesHyperlinks = locked && fields.u32() == 0;
        }
        for (const auto& [begin, end] : kCollections)
            depth += record.type == begin ? 1 : record.type == end ? -1 : 0;
        if (depth != 0)
            continue;
        if (record.type == rt::HLink) {
            Fields fields(reader.records(), record);
            workbook::CellRange range;
            // The record holds 0-based first row, last row, first column and last column; each is
            // stored 1-based.
            range.first.row = fields.u32() + 1;
            range.last.row = fields.u32() + 1;
            range.first.column = fields.u32() + 1;
            range.last.column = fields.u32() + 1;
            facts.existingLinks.push_back(range);
            lastLinkEnd = record.end();
        } else if (!firstAnchor && std::find(kAfterHyperlinks.begin(), kAfterHyperlinks.end(), record.type) !=
                                       kAfterHyperlinks.end()) {
            firstAnchor = record.start;
        }
    }
    if (place == InData)
        workbook::damaged("in part '" + partName + "', the sheet data never ends");
    // With neither an existing link nor an anchor there is no offset to insert new links at.
    if (place == After && !firstAnchor && !lastLinkEnd)
        workbook::damaged("in part '" + partName + "', the worksheet has no end record");
    // New links go right after the last existing BrtHLink when there is one, otherwise before the
    // first anchor record.
    facts.linkInsertAt = lastLinkEnd ? lastLinkEnd : firstAnchor;
    return facts;
}

// The cell handed to visitors. One instance is reused and overwritten for every cell of a visit,
// so its fields and text are valid only during the visit call.
class VisitedCell final : public workbook::Cell {
  public:
    explicit VisitedCell(WorksheetPart& sheet) : m_sheet(sheet) {}
    std::uint32_t row() const override { return m_row; }
    std::uint32_t column() const override { return m_column; }
    std::string_view text() const override { return m_text; }
    workbook::Worksheet& worksheet() const override { return m_sheet; }

    WorksheetPart& m_sheet;
    std::uint32_t m_row = 0; // 1-based
    std::uint32_t m_column = 0;
    std::string_view m_text;
    // Only the low 24 bits of the record's format field.
    std::uint32_t m_format = 0;
    // Absolute offset in the part of the 3-byte cell format, where rewrittenSheet later writes the
    // new format.
    std::size_t m_formatAt = 0;
    bool m_plainString = false; // a string value that is not a formula result
};

WorksheetPart::WorksheetPart(BookContext& context, std::string name, std::string partName, std::size_t entry)
    : m_context(context), m_name(std::move(name)), m_partName(std::move(partName)), m_entry(entry),
      m_relationshipsPart(package::relationshipsPartOf(m_partName)), m_ledger(m_name) {}

WorksheetPart::~WorksheetPart() = default;

std::string WorksheetPart::readPart() const {
    return m_context.package->read(m_entry);
}

// Rereads the part on every call; the facts are learned only on the first, so they are never
// rebuilt from a later read.
void WorksheetPart::forEachCell(const std::function<void(const workbook::Cell&)>& visit) {
    const workbook::YieldScope yielding(m_context.yield);
    std::string part;
    try {
        part = readPart();
        if (!m_facts)
            learnFacts(part);
        visitCells(part, visit);
    } catch (const workbook::DamagedError& error) {
        // The damage is remembered so refuseWhenDamaged and the save can refuse the workbook even
        // after the caller has handled this throw.
        m_damage = error.what();
        throw;
    }
    // Its links are likely final now: build the new part while the caller goes on to other sheets.
    if (!m_links.empty() && !m_buildJob && !m_damage && part.size() >= kBuildAheadFrom &&
        m_context.background)
        buildAhead(std::move(part));
}

void WorksheetPart::learnFacts(std::string_view part) {
    SheetFacts facts = scanSheet(part, m_partName);
    m_ledger.setExisting(facts.existingLinks);
    if (facts.refusesHyperlinks)
        m_ledger.refuseAll("Worksheet '" + m_name +
                               "' is protected and does not allow inserting hyperlinks; no hyperlinks were "
                               "added to it",
                           "worksheet '" + m_name + "' is protected");
    m_facts = std::move(facts);
}

void WorksheetPart::visitCells(std::string_view part,
                               const std::function<void(const workbook::Cell&)>& visit) {
    const SharedStrings& strings = *m_context.sharedStrings;
    const workbook::NumberFormats* formats = m_context.styles ? &m_context.styles->numberFormats() : nullptr;
    // Reads only up to cellsEnd but starts at cellsBegin inside the whole part, so record offsets,
    // and with them m_formatAt, stay absolute in the part.
    TopLevelReader reader(part.substr(0, m_facts->cellsEnd), m_partName, m_facts->cellsBegin);
    VisitedCell cell(*this);
    struct VisitScope {
        WorksheetPart& sheet;
        // Clears the visiting cell on every exit, including a throw, so addHyperlink refuses any
        // cell once its visit is over.
        ~VisitScope() { sheet.m_visiting = nullptr; }
    } scope{*this};
    std::string buffer, stored;
    std::optional<std::uint32_t> row;
    std::int64_t lastColumn = -1;
    std::size_t visited = 0;
    Record record;
    while (reader.next(record)) {
        if (record.type == rt::RowHeader) {
            const std::uint32_t number = Fields(reader.records(), record).u32();
            if (number >= kRows)
                workbook::damaged("on worksheet '" + m_name + "', row " + std::to_string(number + 1) +
                                  " lies beyond Excel's last row");
            row = number;
            // A new row restarts short-cell columns, so a first short cell gets column 0.
            lastColumn = -1;
            continue;
        }
        if (!isCell(record.type))
            continue;
        if (!row)
            workbook::damaged("in part '" + m_partName + "', the cell at byte " +
                              std::to_string(record.start) + " comes before any row");
        Fields fields(reader.records(), record);
        const bool shortCell = isShortCell(record.type);
        // Short cells take the column after the last cell; lastColumn is 64-bit so that -1 + 1
        // yields column 0.
        const std::uint32_t column = shortCell ? static_cast<std::uint32_t>(lastColumn + 1) : fields.u32();
        if (column >= kColumns)
            workbook::damaged("on worksheet '" + m_name + "', a cell of row " + std::to_string(*row + 1) +
                              " lies beyond Excel's last column");
        lastColumn = column;
        // The offset is taken before the format is read, so it points at the format field's first
        // byte.
        cell.m_formatAt = record.body + fields.offset();
        // The top byte of the field is not part of the format index and is dropped; 0xAB000123
        // gives format 0x123.
        cell.m_format = fields.u32() & 0xFFFFFF;
        const workbook::NumberFormat* format = formats ? formats->ofCellFormat(cell.m_format) : nullptr;

        cell.m_plainString = false;
        switch (record.type) {
        case rt::CellBlank:
        case rt::ShortBlank:
            cell.m_text = {};
            break;
        case rt::CellRk:
        case rt::ShortRk:
            cell.m_text = workbook::shownNumber(format, workbook::rkNumber(fields.u32()), buffer);
            break;
        case rt::CellReal:
        case rt::ShortReal:
        case rt::FmlaNum:
            cell.m_text = workbook::shownNumber(format, fields.real(), buffer);
            break;
        case rt::CellError:
        case rt::ShortError:
        case rt::FmlaError:
            cell.m_text = workbook::errorText(fields.u8());
            break;
        case rt::CellBool:
        case rt::ShortBool:
        case rt::FmlaBool:
            cell.m_text = fields.u8() ? "TRUE" : "FALSE";
            break;
        case rt::CellIsst:
        case rt::ShortIsst: {
            const std::uint32_t index = fields.u32();
            if (index >= strings.size())
                workbook::damaged("on worksheet '" + m_name + "', cell " +
                                  workbook::cellReference(*row + 1, column + 1) +
                                  " refers to shared string " + std::to_string(index) +
                                  ", but the table holds " + std::to_string(strings.size()));
            cell.m_text = workbook::shownText(format, strings.at(index), buffer);
            // A shared-string value counts as plain text, so a link on it stores no display text
            // of its own.
            cell.m_plainString = true;
            break;
        }
        default: // inline strings, rich ones and formula results
            if (record.type == rt::CellRString)
                fields.skip(1);
            stored.clear();
            fields.wideString(stored);
            cell.m_text = workbook::shownText(format, stored, buffer);
            // Formula string results are not plain, so a link on one keeps the shown text as its
            // display.
            cell.m_plainString = record.type != rt::FmlaString;
            break;
        }
        cell.m_row = *row + 1;
        cell.m_column = column + 1;
        // Marks this cell as the one addHyperlink may accept during the call.
        m_visiting = &cell;
        visit(cell);
        if (++visited % kYieldEvery == 0)
            workbook::yieldToCaller();
    }
}

void WorksheetPart::addHyperlink(const workbook::Cell& cell, std::string_view address) {
    const auto* visited = workbook::asExactly<const VisitedCell>(cell);
    // Accepts only a VisitedCell of exactly that type that is the cell its own sheet is visiting
    // now; a copy, or a cell kept from an earlier visit, fails the identity test.
    if (!visited || visited->m_sheet.m_visiting != visited)
        throw Error("A hyperlink can only be added to the cell being visited");
    // The link goes on the anchor cell's own sheet.
    visited->m_sheet.link(*visited, address);
}

void WorksheetPart::link(const VisitedCell& cell, std::string_view address) {
    // Cells the ledger does not admit are skipped without an error.
    if (!m_ledger.admit(cell.m_row, cell.m_column))
        return;
    // The linked format is built from the cell's own; one that does not exist cannot be written.
    const std::size_t formatCount = m_context.styles ? m_context.styles->cellFormats().children.size() : 0;
    // Format 0 is accepted even when there is no styles part; any other index must name an
    // existing cell format.
    if (cell.m_format != 0 && cell.m_format >= formatCount) {
        m_damage = workbook::DamagedError("on worksheet '" + m_name + "', cell " +
                                          workbook::cellReference(cell.m_row, cell.m_column) +
                                          " uses cell format " + std::to_string(cell.m_format) +
                                          ", but the styles part holds " + std::to_string(formatCount))
                       .what();
        m_ledger.refuseAll(*m_damage, "worksheet '" + m_name + "' is damaged");
        // The ledger now refuses every cell, so this admit throws the refusal message for this
        // cell too.
        m_ledger.admit(cell.m_row, cell.m_column); // throws the refusal
        return;
    }
    const package::HyperlinkTargetResult target = package::hyperlinkTarget(address);
    if (!target.value) {
        // The ledger records the unlinked cell with its reason before the caller gets the
        // description.
        m_ledger.leftUnlinked(cell.m_row, cell.m_column, target.reason);
        throw Error(target.description);
    }

    // A running rebuild reads m_links, so it is waited for and discarded before the list changes.
    dropBuiltAhead();
    NewLink added;
    added.row = cell.m_row;
    added.column = cell.m_column;
    added.oldFormat = cell.m_format;
    added.formatAt = cell.m_formatAt;
    // Texts are appended in the order target, location, display. For example, textStart 100,
    // target 18 and display 5 give the target at 100 to 118 and the display at 118 to 123.
    added.textStart = m_linkTexts.size();
    added.targetLength = static_cast<std::uint32_t>(target.value->target.size());
    m_linkTexts += target.value->target;
    if (target.value->location) {
        added.locationLength = static_cast<std::uint32_t>(target.value->location->size());
        m_linkTexts += *target.value->location;
    }
    // Plain string cells get no display text; other cells keep the shown text, such as a formatted
    // number.
    if (!cell.m_plainString) {
        added.displayLength = static_cast<std::uint32_t>(cell.m_text.size());
        m_linkTexts += cell.m_text;
    }
    m_links.push_back(added);
    m_ledger.linked(cell.m_row, cell.m_column);
}

std::string_view WorksheetPart::targetOf(const NewLink& link) const {
    return std::string_view(m_linkTexts).substr(link.textStart, link.targetLength);
}

std::string_view WorksheetPart::locationOf(const NewLink& link) const {
    return std::string_view(m_linkTexts).substr(link.textStart + link.targetLength, link.locationLength);
}

std::string_view WorksheetPart::displayOf(const NewLink& link) const {
    return std::string_view(m_linkTexts)
        .substr(link.textStart + link.targetLength + link.locationLength, link.displayLength);
}

bool WorksheetPart::hasRelationshipsPart() const {
    return m_context.package->find(m_relationshipsPart).has_value();
}

// A sheet never visited is visited with a no-op visitor only to learn whether it is damaged.
// Errors thrown there are swallowed, and only a recorded damage is rethrown.
void WorksheetPart::refuseWhenDamaged() {
    if (!m_facts && !m_damage) {
        try {
            forEachCell([](const workbook::Cell&) {});
        } catch (const Error&) {
        }
    }
    if (m_damage)
        throw Error(*m_damage);
}

void WorksheetPart::settleFormats(std::size_t& withoutLook) {
    // Formats and the first relationship number are computed once until dropBuiltAhead clears the
    // flag, but the count of links without the look is added to the caller's total on every call.
    if (!m_formatsSettled) {
        m_withoutLook = 0;
        for (NewLink& link : m_links) {
            const auto given = m_context.look ? m_context.look->formatFor(link.oldFormat) : std::nullopt;
            // With no link look, or none for this format, the cell keeps its own format.
            link.newFormat = given.value_or(link.oldFormat);
            m_withoutLook += given ? 0 : 1;
        }
        m_firstRelationshipNumber =
            package::firstNewRelationshipNumber(*m_context.package, m_relationshipsPart);
        m_formatsSettled = true;
    }
    withoutLook += m_withoutLook;
}

std::string WorksheetPart::rewrittenSheet(std::string part) const {
    for (const NewLink& link : m_links) {
        // Writes the 24-bit format little-endian over the cell's format field; for example,
        // 0x012345 becomes the bytes 45 23 01.
        part[link.formatAt] = static_cast<char>(link.newFormat & 0xFF);
        part[link.formatAt + 1] = static_cast<char>(link.newFormat >> 8 & 0xFF);
        part[link.formatAt + 2] = static_cast<char>(link.newFormat >> 16 & 0xFF);
    }
    std::string records;
    std::string id;
    for (std::size_t i = 0; i < m_links.size(); ++i) {
        const NewLink& link = m_links[i];
        // Relationship ids run consecutively from the first new number, such as rId5, rId6 and
        // rId7, and rewrittenRelationships uses the same numbering.
        id = "rId" + std::to_string(m_firstRelationshipNumber + i);
        // The body is 16 bytes of four coordinates followed by four wide strings: id, location, an
        // empty tooltip and the display.
        appendRecordHeader(records, rt::HLink,
                           16 + wideStringSize(id) + wideStringSize(locationOf(link)) + wideStringSize({}) +
                               wideStringSize(displayOf(link)));
        // Each link covers one cell, so the first and last row match, as do the first and last
        // column, written 0-based.
        for (const std::uint32_t coordinate : {link.row - 1, link.row - 1, link.column - 1, link.column - 1})
            putU32(records, coordinate);
        appendWideString(records, id);
        appendWideString(records, locationOf(link));
        appendWideString(records, {}); // no tooltip
        appendWideString(records, displayOf(link));
    }
    // Inserting after the format patches keeps the formatAt offsets valid, since every cell lies
    // before linkInsertAt.
    part.insert(m_facts->linkInsertAt, records);
    return part;
}

std::string WorksheetPart::rewrittenRelationships() const {
    return package::withExternalRelationships(
        *m_context.package, m_relationshipsPart,
        package::relationshipType(package::Flavour::Transitional, "hyperlink"), m_firstRelationshipNumber,
        m_links.size(), [&](std::size_t i) { return targetOf(m_links[i]); });
}

void WorksheetPart::buildAhead(std::string part) {
    std::size_t withoutLook = 0;
    try {
        settleFormats(withoutLook);
    } catch (const Error&) {
        // No job is started and m_buildJob stays empty, so outputs rewrites the part at the save
        // instead.
        return; // the save meets the same failure and reports it
    }
    auto built = std::make_shared<package::DeflatedPart>();
    // The shared result outlives this object's reset, because the job holds its own reference.
    m_built = built;
    // The links stay as they are until dropBuiltAhead has waited for the job.
    m_buildJob = m_context.background->submit([this, built, part = std::move(part)]() mutable {
        *built = package::deflatePart(rewrittenSheet(std::move(part)));
    });
}

void WorksheetPart::dropBuiltAhead() {
    if (m_buildJob) {
        try {
            // The wait ends the job's reads of m_links before the caller changes them.
            m_buildJob->wait();
        } catch (const Error&) {
            // built again, and reported, by the save
        }
        m_buildJob.reset();
        m_built.reset();
    }
    // Always unsettled, so a link added now gets its format and relationship number at the next
    // settle.
    m_formatsSettled = false;
}

std::vector<package::PartOutput> WorksheetPart::outputs(std::size_t& withoutLook) {
    settleFormats(withoutLook);
    const std::time_t time = m_context.package->entryTime(m_entry);
    std::vector<package::PartOutput> parts;
    // A background build is taken as it stands: the output waits for the job and moves its
    // deflated result out.
    if (m_buildJob) {
        parts.push_back({m_partName, m_entry,
                         std::function<package::DeflatedPart()>([job = m_buildJob, built = m_built] {
                             job->wait();
                             return std::move(*built);
                         }),
                         time});
    } else {
        // Without a build the part is reread and rewritten when the writer asks for it.
        parts.push_back({m_partName, m_entry, [this] { return rewrittenSheet(readPart()); }, time});
    }
    // The relationships part may not exist yet; its entry is then empty and the rewrite makes it
    // from scratch.
    parts.push_back({m_relationshipsPart, m_context.package->find(m_relationshipsPart),
                     [this] { return rewrittenRelationships(); }, time});
    return parts;
}

} // namespace xlsb
