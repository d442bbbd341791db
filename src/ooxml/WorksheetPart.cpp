/*
 * Handles one worksheet part. It scans the part, possibly ahead of time on a helper thread, and
 * visits the cells with the text Excel shows for each one. It records the hyperlinks added to the
 * visited cells. At the save it settles their new cell formats and rewrites the sheet's XML and
 * relationships. The scan's records live only during a visit, while the facts and the ledger kept
 * from the first visit outlast it. A build of the new parts can run ahead on a helper, and
 * dropBuiltAhead must wait for it before any link changes. Shared strings, styles, the package and
 * the helpers all come from the WorkbookContext.
 */
#include "ooxml/WorksheetPart.h"

#include "ooxml/SharedStrings.h"
#include "ooxml/Styles.h"
#include "ooxml/TextEscapes.h"
#include "package/HyperlinkTarget.h"
#include "package/PartNames.h"
#include "package/Relationships.h"
#include "package/ZipPackage.h"
#include "workbook/ExactType.h"
#include "workbook/Yield.h"
#include "xml/StartTag.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

namespace ooxml {

using package::DeflatedPart;
using package::deflatePart;
using package::hyperlinkTarget;
using package::HyperlinkTargetResult;
using package::PartOutput;
using package::relationshipsPartOf;
using xml::appendChildren;
using xml::Splice;

namespace {

// Smaller parts are built at the save: handing them to a helper would cost more than it saves.
constexpr std::size_t kBuildAheadFrom = std::size_t(1) << 20;
// This is the most room partForEdits asks for: the part's size, but at most 4 MiB.
constexpr std::uint64_t kEditRoom = std::uint64_t(4) << 20;

// The row sits in the bits above the lowest 16, so keys order cells by row and then by column. The
// column must fit in 16 bits. For example, row 3, column 5 gives 3 × 65536 + 5 = 196613.
std::uint64_t cellKey(std::uint32_t row, std::uint32_t column) {
    return std::uint64_t(row) << 16 | column;
}

// 24 characters is enough, since the largest 64-bit value has 20 digits.
void appendNumber(std::string& out, std::uint64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, std::end(digits), value).ptr);
}

} // namespace

// This is valid only during forEachCell: m_record points into the current scan's records, and
// m_text may point into the visit's buffer.
class VisitedCell final : public Cell {
  public:
    explicit VisitedCell(WorksheetPart& sheet) : m_sheet(sheet) {}
    std::uint32_t row() const override { return m_record->row; }
    std::uint32_t column() const override { return m_record->column; }
    std::string_view text() const override { return m_text; }
    Worksheet& worksheet() const override { return m_sheet; }

    WorksheetPart& m_sheet;
    const CellRecord* m_record = nullptr;
    std::string_view m_text;
};

WorksheetPart::WorksheetPart(WorkbookContext& context, std::string name, std::string partName,
                             std::size_t entry)
    : m_context(context), m_name(std::move(name)), m_partName(std::move(partName)), m_entry(entry),
      m_relationshipsPart(relationshipsPartOf(m_partName)), m_ledger(m_name) {}

WorksheetPart::~WorksheetPart() = default;

// A failure while scanning or checking the shared strings is stored in m_damage before it is
// thrown again, so that refuseWhenDamaged later refuses the save.
void WorksheetPart::forEachCell(const std::function<void(const Cell&)>& visit) {
    const workbook::YieldScope yielding(m_context.yield);
    std::unique_ptr<Scan> scan;
    try {
        scan = takeScan();
        m_strings = &m_context.sharedStrings();
        checkSharedStrings(scan->records, m_strings->size(), m_name);
    } catch (const Error& error) {
        m_damage = error.what();
        throw;
    }
    CellRecords& records = scan->records;
    // A stable sort keeps cells that share a position in the order the part gives them.
    if (!records.inCellOrder)
        std::stable_sort(records.cells.begin(), records.cells.end(), cellOrder);
    // Facts and existing links are taken only on the first visit. A later visit scans the part
    // again but keeps the first facts and the ledger.
    if (!m_facts) {
        m_facts = std::move(scan->facts);
        learnExistingLinks();
    }

    // The pointers are cleared even when visit throws, so addHyperlink cannot reach a cell after
    // its visit ends.
    struct VisitScope {
        WorksheetPart& sheet;
        ~VisitScope() {
            sheet.m_records = nullptr;
            sheet.m_strings = nullptr;
            sheet.m_visiting = nullptr;
        }
    } scope{*this};
    m_records = &records;
    VisitedCell cell(*this);
    std::string buffer;
    for (const CellRecord& record : records.cells) {
        cell.m_record = &record;
        cell.m_text = textOf(record, buffer);
        m_visiting = &record;
        visit(cell);
    }
    // Its links are likely final now: build the new parts while the caller goes on to other sheets.
    if (!m_links.empty() && !m_buildJob && !m_damage && records.partSize >= kBuildAheadFrom) {
        m_records = nullptr;
        scan.reset();
        buildAhead();
    }
}

// A scan that ran ahead is waited for and moved out. The shared result outlives the job, so a
// moved job and result stay valid.
std::unique_ptr<WorksheetPart::Scan> WorksheetPart::takeScan() {
    if (m_scanJob) {
        const auto job = std::move(m_scanJob);
        const auto result = std::move(m_scanAhead);
        job->wait();
        return std::move(*result);
    }
    return scanNow();
}

std::unique_ptr<WorksheetPart::Scan> WorksheetPart::scanNow() const {
    auto scan = std::make_unique<Scan>();
    scanWorksheet(*m_context.package, m_entry, m_partName, m_name, scan->records, scan->facts);
    return scan;
}

// This does nothing when a scan is already running, when the sheet has already been visited (so
// facts exist), or when there are no helpers.
void WorksheetPart::scanAhead() {
    if (m_scanJob || m_facts || !m_context.background)
        return;
    auto result = std::make_shared<std::unique_ptr<Scan>>();
    m_scanAhead = result;
    m_scanJob = m_context.background->submit([this, result] { *result = scanNow(); });
}

// For a shared string, value is an index into the shared strings table rather than a range of
// texts, so the stored slice is left empty. The number format is null when there are no styles,
// and then shownText and shownNumber get null.
std::string_view WorksheetPart::textOf(const CellRecord& cell, std::string& buffer) const {
    const workbook::NumberFormat* format =
        m_context.styles ? m_context.styles->numberFormatOf(cell.format) : nullptr;
    const std::string_view stored = std::string_view(m_records->texts)
                                        .substr(cell.kind == CellKind::Shared ? 0 : cell.value,
                                                cell.kind == CellKind::Shared ? 0 : cell.valueLength);
    switch (cell.kind) {
    case CellKind::Empty:
        return {};
    case CellKind::True:
        return "TRUE";
    case CellKind::False:
        return "FALSE";
    case CellKind::Literal:
        return stored;
    case CellKind::Shared:
        return workbook::shownText(format, m_strings->at(cell.value), buffer);
    case CellKind::String:
        return workbook::shownText(format, stored, buffer);
    // A value that does not parse completely, or that is out of range (such as "1E400"), is shown
    // as it is stored.
    case CellKind::Number: {
        double value = 0;
        const auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), value);
        if (error != std::errc() || end != stored.data() + stored.size())
            return stored;
        return workbook::shownNumber(format, value, buffer);
    }
    }
    return {};
}

// Only the cell being visited is accepted, and only an exact VisitedCell. The link goes on the
// cell's own sheet, which may not be this one.
void WorksheetPart::addHyperlink(const Cell& cell, std::string_view address) {
    const auto* visited = workbook::asExactly<const VisitedCell>(cell);
    if (!visited || visited->m_sheet.m_visiting != visited->m_record)
        throw Error("A hyperlink can only be added to the cell being visited");
    // The link goes on the anchor cell's own sheet.
    visited->m_sheet.link(*visited->m_record, address);
}

// A sheet that was never visited is visited with a no-op callback, only to find damage. Any error
// is caught here, and only a stored m_damage stops the save.
void WorksheetPart::refuseWhenDamaged() {
    if (!m_facts && !m_damage) {
        try {
            forEachCell([](const Cell&) {});
        } catch (const Error&) {
        }
    }
    if (m_damage)
        throw Error(*m_damage);
}

// A protected sheet, or one not stored as UTF-8, refuses every link through the ledger. The
// refusal then shows at each later admit.
void WorksheetPart::learnExistingLinks() {
    m_ledger.setExisting(m_facts->existingHyperlinks);
    if (m_facts->refusesHyperlinks)
        m_ledger.refuseAll("Worksheet '" + m_name +
                               "' is protected and does not allow inserting hyperlinks; no hyperlinks were "
                               "added to it",
                           "worksheet '" + m_name + "' is protected");
    if (!m_facts->utf8)
        m_ledger.refuseAll("Worksheet '" + m_name +
                               "' is not stored as UTF-8, so hyperlinks cannot be added to it",
                           "worksheet '" + m_name + "' is not stored as UTF-8");
}

void WorksheetPart::link(const CellRecord& cell, std::string_view address) {
    // When the ledger does not admit the cell, the call returns without linking anything.
    if (!m_ledger.admit(cell.row, cell.column))
        return;
    // The linked format is built from the cell's own; one that does not exist cannot be written.
    const std::size_t formatCount = m_context.styles ? m_context.styles->cellFormats().size() : 0;
    // Format 0 is accepted even without a styles part. Any other format must be below the count.
    // For example, with 3 formats, cell format 5 marks the sheet as damaged and refuses all
    // further links.
    if (cell.format != 0 && cell.format >= formatCount) {
        m_damage = workbook::DamagedError("on worksheet '" + m_name + "', cell " +
                                          cellReference(cell.row, cell.column) + " uses cell format " +
                                          std::to_string(cell.format) + ", but the styles part holds " +
                                          std::to_string(formatCount))
                       .what();
        m_ledger.refuseAll(*m_damage, "worksheet '" + m_name + "' is damaged");
        m_ledger.admit(cell.row, cell.column); // throws the refusal
        return;
    }

    // An address that gives no target is recorded in the ledger as left unlinked, and its
    // description is thrown.
    HyperlinkTargetResult target = hyperlinkTarget(address);
    if (!target.value) {
        m_ledger.leftUnlinked(cell.row, cell.column, target.reason);
        throw Error(target.description);
    }

    // A part built ahead no longer matches once a link is added, so it is discarded and the links
    // are settled again.
    dropBuiltAhead();
    NewLink added;
    added.row = cell.row;
    added.column = cell.column;
    added.oldFormat = cell.format;
    // Only a cell that does not hold a plain string gets a display attribute carrying the address.
    added.display = !cell.plainString;
    added.formatOffset = cell.formatOffset;
    added.formatRemoved = cell.formatRemoved;
    added.formatAttributeMissing = cell.formatAttributeMissing;
    setLinkTexts(added, target.value->target, target.value->location, address);
    if (!m_links.empty() &&
        cellKey(added.row, added.column) < cellKey(m_links.back().row, m_links.back().column))
        m_linksInCellOrder = false;
    m_links.push_back(added);
    m_ledger.linked(cell.row, cell.column);
}

std::string_view WorksheetPart::targetOf(const NewLink& link) const {
    return std::string_view(m_linkTexts).substr(link.textStart, link.targetLength);
}

std::string_view WorksheetPart::locationOf(const NewLink& link) const {
    return std::string_view(m_linkTexts).substr(link.textStart + link.targetLength, link.locationLength);
}

std::string_view WorksheetPart::addressOf(const NewLink& link) const {
    return std::string_view(m_linkTexts)
        .substr(link.textStart + link.targetLength + link.locationLength, link.addressLength);
}

// A link's texts are stored back to back in m_linkTexts: the target, then the location, then the
// address (only when display is set). For example, with textStart 0, a 10-byte target and a 3-byte
// location, the location starts at 10 and the address at 13.
void WorksheetPart::setLinkTexts(NewLink& link, std::string_view target,
                                 const std::optional<std::string>& location, std::string_view address) {
    link.textStart = static_cast<std::uint32_t>(m_linkTexts.size());
    link.targetLength = static_cast<std::uint32_t>(target.size());
    m_linkTexts += target;
    link.hasLocation = location.has_value();
    link.locationLength = location ? static_cast<std::uint32_t>(location->size()) : 0;
    if (location)
        m_linkTexts += *location;
    link.addressLength = link.display ? static_cast<std::uint32_t>(address.size()) : 0;
    if (link.display)
        m_linkTexts += address;
}

bool WorksheetPart::hasRelationshipsPart() const {
    return m_context.package->find(m_relationshipsPart).has_value();
}

// The result is cached until dropBuiltAhead clears m_settled. It returns false as soon as the
// styles cannot give a linked format, and then no link is changed or ordered.
bool WorksheetPart::settleLinks() {
    if (m_settled)
        return true;
    // Distinct formats are asked for in ascending order, so new cell formats come in that order.
    std::set<std::uint32_t> oldFormats;
    for (const NewLink& link : m_links)
        oldFormats.insert(link.oldFormat);
    std::map<std::uint32_t, std::uint32_t> newFormats;
    for (std::uint32_t old : oldFormats) {
        const auto given = m_context.linkedFormat(old);
        if (!given)
            return false;
        newFormats[old] = *given;
    }
    // Every link with the same old format gets the same new format.
    for (NewLink& link : m_links)
        link.newFormat = newFormats[link.oldFormat];

    // m_order lists the links in cell order. The hyperlink written at position i gets relationship
    // number m_firstRelationshipNumber + i, both in the sheet and in its relationships part.
    m_order.resize(m_links.size());
    for (std::size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = i;
    if (!m_linksInCellOrder)
        std::sort(m_order.begin(), m_order.end(), [&](std::size_t a, std::size_t b) {
            return m_links[a].row != m_links[b].row ? m_links[a].row < m_links[b].row
                                                    : m_links[a].column < m_links[b].column;
        });

    m_firstRelationshipNumber = package::firstNewRelationshipNumber(*m_context.package, m_relationshipsPart);
    m_settled = true;
    return true;
}

std::string WorksheetPart::partForEdits() const {
    // Room for the links' edits, so that writing them in place rarely has to move the part.
    const std::uint64_t size = m_context.package->entrySize(m_entry);
    return m_context.package->read(m_entry, static_cast<std::size_t>(std::min(size, kEditRoom)));
}

// A failure here only skips the build ahead, and the save builds the parts instead.
void WorksheetPart::buildAhead() {
    try {
        if (!settleLinks())
            return;
    } catch (const Error&) {
        return; // the save meets the same failure and reports it
    }
    // The job captures this, so the links, the facts and the sheet must stay in place until
    // dropBuiltAhead, or a wait in outputs, has seen the job finish.
    auto built = std::make_shared<BuiltParts>();
    m_built = built;
    // Reads the part and the links when it runs (a job waiting its turn holds no part), and the links
    // stay as they are until dropBuiltAhead has waited for it.
    m_buildJob = m_context.background->submit([this, built] {
        built->sheet = deflatePart(rewrittenWorksheet(partForEdits()));
        built->relationships = deflatePart(rewrittenRelationships());
    });
}

// This waits for any build job and discards its result. It always unsettles the links, because
// they are about to change.
void WorksheetPart::dropBuiltAhead() {
    if (m_buildJob) {
        try {
            m_buildJob->wait();
        } catch (const Error&) {
            // built again, and reported, by the save
        }
        m_buildJob.reset();
        m_built.reset();
    }
    m_settled = false;
}

// Parts built ahead are handed over by lambdas that wait for the job and then move its output.
// Otherwise the links are settled now, and the parts are built when writePackage calls the
// lambdas. A relationships part that did not exist has no entry.
std::vector<PartOutput> WorksheetPart::outputs() {
    const std::time_t time = m_context.package->entryTime(m_entry);
    const auto relationshipsEntry = m_context.package->find(m_relationshipsPart);
    std::vector<PartOutput> parts;
    if (m_buildJob) {
        const auto job = m_buildJob;
        const auto built = m_built;
        parts.push_back({m_partName, m_entry, std::function<DeflatedPart()>([job, built] {
                             job->wait();
                             return std::move(built->sheet);
                         }),
                         time});
        parts.push_back({m_relationshipsPart, relationshipsEntry, std::function<DeflatedPart()>([job, built] {
                             job->wait();
                             return std::move(built->relationships);
                         }),
                         time});
        return parts;
    }
    if (!settleLinks())
        throw Error("The workbook's styles cannot be edited, so hyperlinks cannot be added");
    parts.push_back({m_partName, m_entry,
                     [this] {
                         const std::uint64_t size = m_context.package->entrySize(m_entry);
                         return rewrittenWorksheet(m_context.package->read(
                             m_entry, static_cast<std::size_t>(std::min(size, kEditRoom))));
                     },
                     time});
    parts.push_back(
        {m_relationshipsPart, relationshipsEntry, [this] { return rewrittenRelationships(); }, time});
    return parts;
}

// The prefix bound to the relationships namespace in scope, or a free one with its declaration.
std::string WorksheetPart::relationshipsPrefixDeclaration(const NamespaceScope& scope,
                                                          std::string& prefix) const {
    // The scope is read from the innermost declaration outward, so the first binding seen for each
    // prefix is the one in effect. The default namespace cannot qualify an attribute, so an empty
    // prefix never counts.
    const std::string_view uri = package::relationshipsNamespace(m_context.flavour);
    std::set<std::string> seen;
    for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
        if (!seen.insert(it->first).second)
            continue; // shadowed by an inner declaration
        if (it->second == uri && !it->first.empty()) {
            prefix = it->first;
            return {};
        }
    }
    // When no usable prefix is bound, the first of r, r1, r2, and so on that is not declared
    // anywhere in scope is chosen. Its declaration, such as ` xmlns:r="…"`, is returned for the
    // caller to write.
    prefix = "r";
    for (int n = 1; seen.contains(prefix); ++n)
        prefix = "r" + std::to_string(n);
    std::string declaration = " xmlns:" + prefix + "=\"";
    declaration += uri;
    return declaration + "\"";
}

std::string WorksheetPart::rewrittenWorksheet(std::string part) const {
    const SheetFacts& facts = *m_facts;

    // Every change as a position in the original; equal positions keep this order.
    struct Edit {
        std::uint64_t offset = 0;
        std::uint64_t removed = 0;
        std::uint64_t inserted = 0; // where its text starts in the insertion store
        std::uint64_t length = 0;
    };
    std::vector<Edit> edits;
    edits.reserve(m_links.size() + 1);
    std::string insertions;
    // Writes the text of an edit into the shared insertion store and records where it starts and
    // how long it is.
    auto insert = [&](std::uint64_t offset, std::uint64_t removed, auto write) {
        const std::uint64_t start = insertions.size();
        write(insertions);
        edits.push_back({offset, removed, start, insertions.size() - start});
    };
    // Each link replaces formatRemoved bytes at formatOffset with its new format number. When the
    // cell has no s attribute, the whole ` s="N"` is inserted instead.
    for (const NewLink& link : m_links)
        insert(link.formatOffset, link.formatRemoved, [&](std::string& out) {
            if (link.formatAttributeMissing)
                out += " s=\"";
            appendNumber(out, link.newFormat);
            if (link.formatAttributeMissing)
                out += '"';
        });

    // When the sheet already has a hyperlinks list, the new links join it. Each new link then
    // carries the declaration itself, because the list's own start tag is not rewritten. Otherwise
    // a new list is written at newHyperlinksOffset, with the declaration on the list.
    const bool merge = facts.hyperlinks.present;
    std::string prefix;
    const std::string declaration =
        relationshipsPrefixDeclaration(merge ? facts.hyperlinksScope : facts.rootScope, prefix);
    const std::string elementPrefix = merge ? facts.hyperlinks.prefix() : facts.rootPrefix;
    auto writeLinks = [&](std::string& out) {
        for (std::size_t i = 0; i < m_order.size(); ++i) {
            const NewLink& link = m_links[m_order[i]];
            out += '<';
            out += elementPrefix;
            out += "hyperlink";
            if (merge)
                out += declaration;
            out += " ref=\"";
            appendCellReference(out, link.row, link.column);
            out += "\" ";
            out += prefix;
            out += ":id=\"rId";
            appendNumber(out, m_firstRelationshipNumber + i);
            out += '"';
            if (link.hasLocation) {
                out += " location=\"";
                appendXstringAttribute(out, locationOf(link));
                out += '"';
            }
            if (link.display) {
                out += " display=\"";
                appendXstringAttribute(out, addressOf(link));
                out += '"';
            }
            out += "/>";
        }
    };
    if (merge) {
        // Into the existing list: appendChildren's own edit, with the new children where it leaves none.
        const Splice around = appendChildren(facts.hyperlinks, std::string());
        // When the existing list is empty, the links go after the first character of
        // appendChildren's replacement text. Otherwise they go before all of that text.
        const std::size_t split = facts.hyperlinks.empty ? 1 : 0;
        insert(around.offset, around.removed, [&](std::string& out) {
            out.append(around.inserted, 0, split);
            writeLinks(out);
            out.append(around.inserted, split);
        });
    } else {
        insert(facts.newHyperlinksOffset, 0, [&](std::string& out) {
            out += '<';
            out += elementPrefix;
            out += "hyperlinks";
            out += declaration;
            out += '>';
            writeLinks(out);
            out += "</";
            out += elementPrefix;
            out += "hyperlinks>";
        });
    }
    // The sort is stable, so edits at the same offset keep their recorded order: the format edits
    // come before the list edit.
    const auto byOffset = [](const Edit& a, const Edit& b) { return a.offset < b.offset; };
    if (!std::is_sorted(edits.begin(), edits.end(), byOffset))
        std::stable_sort(edits.begin(), edits.end(), byOffset);

    // In place, from the end, when no edit ends up left of where it was: every byte moves at most once
    // and the part is never held twice. Otherwise (rare: removed links, shorter format numbers) a copy.
    bool inPlace = true;
    // For the part to be edited in place, the running growth must never drop below zero, the edits
    // must not overlap, and each edit must fit within the part. For example, a first edit that
    // turns "12" into "7" makes the growth -1 and forces the copy.
    std::int64_t growth = 0;
    std::uint64_t previousEnd = 0;
    for (const Edit& edit : edits) {
        growth += static_cast<std::int64_t>(edit.length) - static_cast<std::int64_t>(edit.removed);
        inPlace =
            inPlace && growth >= 0 && edit.offset >= previousEnd && edit.offset + edit.removed <= part.size();
        previousEnd = edit.offset + edit.removed;
    }
    if (!inPlace) {
        std::string out;
        out.reserve(static_cast<std::size_t>(static_cast<std::int64_t>(part.size()) + growth));
        std::uint64_t copied = 0;
        for (const Edit& edit : edits) {
            if (edit.offset > copied)
                out.append(part, copied, edit.offset - copied);
            out.append(insertions, edit.inserted, edit.length);
            // The max keeps copied from moving backwards when an edit lies inside a range already
            // removed.
            copied = std::max(copied, edit.offset + edit.removed);
        }
        if (copied < part.size())
            out.append(part, copied);
        return out;
    }
    const std::uint64_t originalSize = part.size();
    // Edits go from the last one back. The original bytes after each edit move to their final
    // place (memmove, because the ranges overlap), and then the insertion is copied in front of
    // them. For example, in 100 bytes with one edit at 40 that removes 2 and inserts 5, the size
    // becomes 103, bytes 42–100 move to 45, the insertion fills 40–45, and bytes 0–40 stay where
    // they are.
    part.resize(originalSize + static_cast<std::uint64_t>(growth));
    std::uint64_t source = originalSize; // end of the original bytes still to be placed
    std::uint64_t target = part.size();  // where they end up
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        const std::uint64_t keptFrom = it->offset + it->removed;
        const std::uint64_t kept = source - keptFrom;
        target -= kept;
        std::memmove(part.data() + target, part.data() + keptFrom, kept);
        target -= it->length;
        std::memcpy(part.data() + target, insertions.data() + it->inserted, it->length);
        source = it->offset;
    }
    return part;
}

// The targets are passed in m_order order starting at m_firstRelationshipNumber, so each id
// matches the r:id that rewrittenWorksheet wrote for the same link.
std::string WorksheetPart::rewrittenRelationships() const {
    return package::withExternalRelationships(*m_context.package, m_relationshipsPart,
                                              relationshipType(m_context.flavour, "hyperlink"),
                                              m_firstRelationshipNumber, m_order.size(),
                                              [&](std::size_t i) { return targetOf(m_links[m_order[i]]); });
}

} // namespace ooxml
