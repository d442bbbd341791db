/*
 * Serves one worksheet's cells to visitors and keeps the hyperlinks they add, already built as
 * HLINK records, for the save. forEachCell walks every cell record. When the cells are in order
 * and there are at least two stretches, forEachCellWhere screens stretches with PiecesAhead ahead
 * of the visit and visits only the cells whose text passed. Otherwise it uses the base walk. A
 * visitor may link only the cell it is visiting now, which Visits enforces through m_visiting. At
 * save time the workbook calls refuseWhenDamaged, addFormatsInUse, then refuseNewFormats if needed
 * and addEdits.
 */
#include "biff/WorksheetSubstream.h"

#include "biff/Book.h"
#include "biff/HyperlinkRecord.h"
#include "biff/LinkLook.h"
#include "biff/Records.h"
#include "biff/StreamEdits.h"
#include "workbook/CellRange.h"
#include "workbook/CellValues.h"
#include "workbook/ExactType.h"
#include "workbook/LittleEndian.h"
#include "workbook/PiecesAhead.h"
#include "workbook/Prefault.h"
#include "workbook/Yield.h"

#include <algorithm>
#include <atomic>

namespace biff {

using namespace workbook::le;
namespace {

// HLINK records are gathered in pieces that grow from room for a few records to 8 MiB, each with room for
// the largest record: a sheet with a few links takes little, one with thousands few pieces, large enough
// for huge pages (backing 16 MB of records a small page at a time took about 20 ms more).
constexpr std::size_t kMaxRecord = 4 + kMaxRecordBody;
constexpr std::size_t kFirstRecordChunk = 4 * kMaxRecord;
// This is 8 << 20 bytes, 8 MiB. The first chunk holds four of the largest records, and each new
// chunk doubles the last one's capacity until it reaches this cap.
constexpr std::size_t kLargestRecordChunk = std::size_t(8) << 20;

} // namespace

// The single Cell that visitors see. Its cell pointer and text are set again before each visit, so
// a reference kept from an earlier visit shows the latest cell.
class WorksheetSubstream::VisitedCell final : public workbook::Cell {
  public:
    explicit VisitedCell(WorksheetSubstream& sheet) : m_sheet(sheet) {}
    // Records count rows and columns from 0, callers from 1: record row 0 is row 1.
    std::uint32_t row() const override { return std::uint32_t(m_cell->row) + 1; }
    std::uint32_t column() const override { return std::uint32_t(m_cell->column) + 1; }
    std::string_view text() const override { return m_text; }
    workbook::Worksheet& worksheet() const override { return m_sheet; }

    WorksheetSubstream& m_sheet;
    const SheetCell* m_cell = nullptr;
    // May point into the walk's buffer, which the next textOf overwrites.
    std::string_view m_text;
};

WorksheetSubstream::WorksheetSubstream(const Book& book, std::string name, std::size_t bof, SheetFacts facts)
    : m_book(book), m_name(std::move(name)), m_bof(bof), m_facts(std::move(facts)), m_ledger(m_name) {
    m_ledger.setExisting(m_facts.existingLinks);
    if (m_facts.refusesHyperlinks)
        m_ledger.refuseAll(
            "Worksheet '" + m_name +
                "' is protected and does not allow inserting hyperlinks; no hyperlinks were added "
                "to it",
            "worksheet '" + m_name + "' is protected");
}

// Gives the text as the cell's number format shows it. Built text lives in buffer, so the view is
// only good until the next call with that buffer.
std::string_view WorksheetSubstream::textOf(const SheetCell& cell, std::string& buffer) const {
    const workbook::NumberFormat* format = m_book.numberFormatOf(cell.format);
    switch (cell.kind) {
    case CellKind::SharedString:
        // A shared string index past the end of the table marks the sheet as damaged.
        if (cell.sharedString >= m_book.sharedStrings.size())
            workbook::damaged("on worksheet '" + m_name + "', cell " +
                              workbook::cellReference(cell.row + 1u, cell.column + 1u) +
                              " uses shared string " + std::to_string(cell.sharedString) +
                              ", but the table holds " + std::to_string(m_book.sharedStrings.size()));
        return workbook::shownText(format, m_book.sharedStrings.text(cell.sharedString, buffer), buffer);
    case CellKind::Text:
        return workbook::shownText(format, cell.text, buffer);
    case CellKind::EmptyText:
        return {};
    case CellKind::Number:
        return workbook::shownNumber(format, cell.number, buffer);
    case CellKind::Boolean:
        // Any nonzero code shows as TRUE.
        return cell.code ? "TRUE" : "FALSE";
    case CellKind::Error:
        return workbook::errorText(cell.code);
    }
    // Reached only for a kind the switch does not list.
    return {};
}

struct WorksheetSubstream::ScreenedStretch {
    std::vector<CellPlace> passing;                      // the cells whose text passed, in order
    std::optional<workbook::DamagedError> missingFormat; // its first cell whose format does not exist
    bool unreadable = false; // the visit reads the stretch itself, to fail at the cell that fails
};

// One walk's cells as the caller sees them; once the walk ends, none of them can take a hyperlink.
class WorksheetSubstream::Visits {
  public:
    // While a walk runs, m_visiting points at its cell during each visit. The destructor clears it
    // even when the walk ends by an exception, so addHyperlink then refuses every cell.
    Visits(WorksheetSubstream& sheet, const std::function<void(const workbook::Cell&)>& visit)
        : m_visited(sheet), m_visit(visit) {}
    ~Visits() { m_visited.m_sheet.m_visiting = nullptr; }
    Visits(const Visits&) = delete;
    Visits& operator=(const Visits&) = delete;

    void operator()(const SheetCell& cell, std::string_view text) {
        m_visited.m_cell = &cell;
        m_visited.m_text = text;
        // Set before the visit, so an addHyperlink inside the visit accepts this cell.
        m_visited.m_sheet.m_visiting = &m_visited;
        m_visit(m_visited);
    }

  private:
    VisitedCell m_visited;
    const std::function<void(const workbook::Cell&)>& m_visit;
};

void WorksheetSubstream::noteMissingFormat(const SheetCell& cell,
                                           std::optional<workbook::DamagedError>& first) const {
    // An index at or past the XF count has no XF: with 20 XFs, format 20 is missing. Only the
    // first such cell is kept.
    if (cell.format >= m_book.globals.xfs.size() && !first)
        first = missingFormat(cell.row + 1u, cell.column + 1u, cell.format);
}

void WorksheetSubstream::forEachCell(const std::function<void(const workbook::Cell&)>& visit) {
    const workbook::YieldScope yielding(m_book.yield);
    Visits visits(*this, visit);
    std::string buffer;
    try {
        // Each cell's missing format is noted before its visit, so a visit that throws still
        // leaves it noted.
        biff::forEachCell(m_book.stream, m_bof, m_name, m_facts, [&](const SheetCell& cell) {
            noteMissingFormat(cell, m_missingFormat);
            visits(cell, textOf(cell, buffer));
        });
    } catch (const workbook::DamagedError& error) {
        // Kept so that a later save refuses this sheet, then rethrown to the caller.
        m_damage = error.what();
        throw;
    }
    // Set only after a walk that reached the end.
    m_visited = true;
}

// What the screens of one sheet share: the test, and its verdict on each shared string shown as it is
// (0 not known yet, 1 fails, 2 passes), since many cells repeat a string.
struct WorksheetSubstream::Screening {
    // The verdicts start at 0, meaning not known.
    Screening(const TextTest& test, std::size_t sharedStrings) : mayMatter(test), verdicts(sharedStrings) {}
    const TextTest& mayMatter;
    std::vector<std::atomic<std::uint8_t>> verdicts;
};

void WorksheetSubstream::screen(std::size_t stretch, Screening& screening,
                                ScreenedStretch& out) const noexcept {
    // Whatever the caller's thread writes meanwhile may share a cache line with what it handed over:
    // each cell works on copies here, and the result is handed back at the end.
    const TextTest& mayMatter = screening.mayMatter;
    std::atomic<std::uint8_t>* const verdicts = screening.verdicts.data();
    const std::size_t sharedStrings = screening.verdicts.size();
    std::vector<CellPlace> passing;
    std::optional<workbook::DamagedError> firstMissingFormat;
    std::string buffer;
    const auto passes = [&](const SheetCell& cell) {
        // Only an in-range shared string whose format shows text as it is can use the shared
        // verdict. Every other cell's own text is tested.
        if (cell.kind != CellKind::SharedString || cell.sharedString >= sharedStrings ||
            !workbook::showsTextAsItIs(m_book.numberFormatOf(cell.format)))
            return mayMatter(textOf(cell, buffer));
        std::atomic<std::uint8_t>& verdict = verdicts[cell.sharedString];
        // Relaxed order is enough: if two threads test the same string at once, both compute the
        // same verdict and store the same value.
        std::uint8_t known = verdict.load(std::memory_order_relaxed);
        if (known == 0) {
            known = mayMatter(textOf(cell, buffer)) ? 2 : 1;
            verdict.store(known, std::memory_order_relaxed);
        }
        return known == 2;
    };
    try {
        forEachCellOfStretch(m_book.stream, m_facts, stretch,
                             [&](const SheetCell& cell, const CellPlace& place) {
                                 noteMissingFormat(cell, firstMissingFormat);
                                 if (passes(cell))
                                     passing.push_back(place);
                             });
        // Results are handed over only after a full read, so an unreadable stretch leaves passing
        // empty.
        out.passing = std::move(passing);
        out.missingFormat = std::move(firstMissingFormat);
    } catch (...) {
        // Any exception only marks the stretch. The caller then reads it again on its own thread,
        // where the error comes from the failing cell.
        out.unreadable = true;
    }
}

void WorksheetSubstream::forEachCellWhere(const TextTest& mayMatter,
                                          const std::function<void(const workbook::Cell&)>& visit) {
    const std::size_t stretches = m_facts.stretches.size();
    // Cells out of order or a single stretch go through the base walk.
    if (!m_facts.cellsInOrder || stretches < 2) {
        Worksheet::forEachCellWhere(mayMatter, visit);
        return;
    }
    const workbook::YieldScope yielding(m_book.yield);
    Visits visits(*this, visit);
    std::string buffer;
    SheetCell cell;
    // Both outlive the helper that fills them.
    Screening screening(mayMatter, m_book.sharedStrings.size());
    // One result per stretch, filled by screen and read here once awaited.
    std::vector<ScreenedStretch> screened(stretches);
    try {
        workbook::PiecesAhead ahead(
            stretches, [&](std::size_t stretch) { screen(stretch, screening, screened[stretch]); });
        for (std::size_t stretch = 0; stretch < stretches; ++stretch) {
            // The caller's events get a turn before each wait.
            workbook::yieldToCaller();
            ahead.await(stretch);
            ScreenedStretch& result = screened[stretch];
            if (result.unreadable) {
                // The re-read notes missing formats and visits each cell whose text passes, as the
                // base walk would, and any damage it finds reaches the catch below.
                forEachCellOfStretch(m_book.stream, m_facts, stretch,
                                     [&](const SheetCell& cell, const CellPlace&) {
                                         noteMissingFormat(cell, m_missingFormat);
                                         const std::string_view text = textOf(cell, buffer);
                                         if (mayMatter(text))
                                             visits(cell, text);
                                     });
                continue;
            }
            // The first missing format in stream order wins, since stretches are taken in order.
            if (result.missingFormat && !m_missingFormat)
                m_missingFormat = std::move(result.missingFormat);
            for (const CellPlace& place : result.passing) {
                if (m_ledger.refusesQuietly()) { // an add could only be counted: count it as one would be
                    // The cell is counted as an add without rereading it or calling the visitor.
                    m_ledger.admit(place.row + 1u, place.column + 1u);
                    continue;
                }
                // Screening kept only places, so the cell is read again from the stream.
                readCellAt(m_book.stream, place, cell);
                visits(cell, textOf(cell, buffer));
            }
            // Frees the stretch's place list once it has been visited.
            result = {};
        }
    } catch (const workbook::DamagedError& error) {
        m_damage = error.what();
        throw;
    }
    m_visited = true;
}

void WorksheetSubstream::addHyperlink(const workbook::Cell& cell, std::string_view address) {
    // asExactly gives null unless the cell is exactly a VisitedCell. The second check accepts only
    // the cell its sheet is visiting now.
    const auto* visited = workbook::asExactly<const VisitedCell>(cell);
    if (!visited || visited->m_sheet.m_visiting != visited)
        throw workbook::Error("A hyperlink can only be added to the cell being visited");
    // The link goes to the sheet the cell came from.
    visited->m_sheet.link(*visited->m_cell, visited->m_text, address);
}

void WorksheetSubstream::link(const SheetCell& cell, std::string_view displayed, std::string_view address) {
    const std::uint32_t row = cell.row + 1u, column = cell.column + 1u;
    // A cell the ledger does not admit gets nothing.
    if (!m_ledger.admit(row, column))
        return;
    // The link cell's format is built from its own; one that does not exist cannot be written.
    if (cell.format >= m_book.globals.xfs.size()) {
        // The damage is kept, and the ledger refuses this cell and every later one.
        m_damage = missingFormat(row, column, cell.format).what();
        m_ledger.refuseAll(*m_damage, "worksheet '" + m_name + "' is damaged");
        m_ledger.admit(row, column); // throws the refusal
        return;
    }
    workbook::LinkAddressResult parsed = workbook::parseLinkAddress(address);
    // A base or location longer than Excel allows is refused before any record is built.
    if (parsed.value &&
        (workbook::longerThanExcelAllows(parsed.value->base) ||
         (parsed.value->location && workbook::longerThanExcelAllows(*parsed.value->location))))
        parsed = workbook::refusedAsTooLong();
    if (parsed.value) {
        // A new chunk is started when the last one might not fit a largest record, so no chunk
        // reallocates and views into earlier records stay valid. The first chunk holds four
        // largest records; the next gets twice the last capacity, up to 8 MiB.
        if (m_records.empty() || m_records.back().size() + kMaxRecord > m_records.back().capacity()) {
            const std::size_t room = m_records.empty()
                                         ? kFirstRecordChunk
                                         : std::min(2 * m_records.back().capacity(), kLargestRecordChunk);
            m_records.emplace_back();
            workbook::reservePrefaulted(m_records.back(), room);
        }
        NewLink added;
        added.row = cell.row;
        added.column = cell.column;
        added.format = cell.format;
        added.formatAt = cell.formatAt;
        // Chunk and start locate the record again when addEdits has to sort the links.
        added.chunk = static_cast<std::uint32_t>(m_records.size() - 1);
        added.recordStart = static_cast<std::uint32_t>(m_records.back().size());
        // A record that cannot be built is refused as too long.
        if (appendHyperlinkRecord(m_records.back(), cell.row, cell.column, *parsed.value, displayed)) {
            added.recordLength = static_cast<std::uint16_t>(m_records.back().size() - added.recordStart);
            // A link that comes before the last one in row-then-column order clears the flag:
            // (5,2) after (5,3) does, (6,0) after (5,3) does not.
            if (!m_links.empty() &&
                (m_links.back().row > added.row ||
                 (m_links.back().row == added.row && m_links.back().column > added.column)))
                m_linksInCellOrder = false;
            m_links.push_back(added);
        } else {
            parsed = workbook::refusedAsTooLong();
        }
    }
    if (!parsed.value) {
        // The cell is recorded as left unlinked, with its reason, before the error is thrown.
        m_ledger.leftUnlinked(row, column, parsed.reason);
        throw workbook::Error(parsed.description);
    }
    m_ledger.linked(row, column);
}

void WorksheetSubstream::refuseWhenDamaged() {
    // An unvisited sheet is walked with an empty visitor only to find damage. Any Error is
    // swallowed, and a DamagedError is already kept in m_damage by forEachCell.
    if (!m_visited && !m_damage) {
        try {
            forEachCell([](const workbook::Cell&) {});
        } catch (const workbook::Error&) {
        }
    }
    if (m_damage)
        throw workbook::Error(*m_damage);
}

workbook::DamagedError WorksheetSubstream::missingFormat(std::uint32_t row, std::uint32_t column,
                                                         std::uint16_t format) const {
    return workbook::DamagedError(
        "on worksheet '" + m_name + "', cell " + workbook::cellReference(row, column) + " uses cell format " +
        std::to_string(format) + ", but the workbook holds " + std::to_string(m_book.globals.xfs.size()));
}

void WorksheetSubstream::refuseNewFormats() const {
    // Thrown only when new formats are being made and this sheet holds a cell with a missing
    // format.
    if (m_missingFormat)
        throw *m_missingFormat;
}

void WorksheetSubstream::addFormatsInUse(std::set<std::uint16_t>& formats) const {
    for (const NewLink& link : m_links)
        formats.insert(link.format);
}

void WorksheetSubstream::addEdits(StreamEdits& edits, LinkLook& look, std::size_t& withoutLook) const {
    for (const NewLink& link : m_links) {
        // No format means the link cell keeps its own, and it is counted.
        const std::optional<std::uint16_t> format = look.formatFor(link.format);
        if (!format)
            ++withoutLook;
        else if (*format != link.format) {
            // The new XF index is written in little-endian over the cell record's format field:
            // 0x0123 becomes 0x23, 0x01.
            const char bytes[2] = {static_cast<char>(*format & 0xFF), static_cast<char>(*format >> 8)};
            edits.overwrite(link.formatAt, std::string_view(bytes, 2));
        }
    }
    // Excel keeps a sheet's HLINK records in cell order, which is the order the links came in, but
    // after a visit that linked cells an earlier one passed over.
    if (m_linksInCellOrder) {
        // In order, whole chunks go in as views at linksGoAt, one insert per chunk.
        for (const std::string& records : m_records)
            edits.insertView(m_facts.linksGoAt, records);
        return;
    }
    std::vector<const NewLink*> ordered;
    ordered.reserve(m_links.size());
    for (const NewLink& link : m_links)
        ordered.push_back(&link);
    // Sorted by row, then column. The sort is stable, so links to the same cell keep the order
    // they came in.
    std::stable_sort(ordered.begin(), ordered.end(), [](const NewLink* a, const NewLink* b) {
        return a->row != b->row ? a->row < b->row : a->column < b->column;
    });
    // Each record is sliced from its chunk by start and length.
    for (const NewLink* link : ordered)
        edits.insertView(
            m_facts.linksGoAt,
            std::string_view(m_records[link->chunk]).substr(link->recordStart, link->recordLength));
}

} // namespace biff
