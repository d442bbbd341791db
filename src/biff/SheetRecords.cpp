/*
 * Reads a sheet's substream in two ways. scanSheet walks it once, counting nested chart substreams
 * by depth, to learn the sheet type, protection, existing hyperlinks and where new ones go. It
 * also learns whether cell records come in row-column order and which offsets split the cells into
 * stretches. forEachCell then visits the cells with values: it reads each in place when the scan
 * found them in order, and otherwise collects their places, sorts them and rereads each record.
 * forEachCellOfStretch and readCellAt reread cells from offsets that the scan or a visit recorded,
 * so the stream must stay the same between calls.
 */
#include "biff/SheetRecords.h"

#include "biff/RecordTypes.h"
#include "biff/Records.h"
#include "biff/UnicodeText.h"
#include "workbook/CellValues.h"
#include "workbook/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace biff {

using namespace workbook::le;
namespace {

// Record types that may stand between a FORMULA and the STRING record holding its text result.
constexpr std::uint16_t kShrFmla = 0x04BC, kArray = 0x0221, kTable = 0x0236;
constexpr std::uint16_t kProtectionFeature = 2;   // FEATHEADR isf: enhanced protection
constexpr std::uint32_t kInsertHyperlinks = 0x80; // its flag that allows inserting hyperlinks

// Only these eight types are counted into stretches, checked for order and visited; any other
// record, blanks included, is passed over.
bool isCellRecord(std::uint16_t type) {
    switch (type) {
    case rt::LabelSst:
    case rt::Label:
    case rt::RString:
    case rt::Number:
    case rt::Rk:
    case rt::MulRk:
    case rt::BoolErr:
    case rt::Formula:
        return true;
    default:
        return false;
    }
}

// Records after WINDOW2 that new HLINKs go before, when the sheet has no HLINK of its own yet.
bool isLinkAnchor(std::uint16_t type) {
    switch (type) {
    case rt::DVal:
    case rt::CodeName:
    case rt::WebPub:
    case rt::CellWatch:
    case rt::SheetExt:
    case rt::FeatHdr:
    case rt::Feat:
    case rt::FeatHdr11:
    case rt::Feat11:
    case rt::HeaderFooter:
        return true;
    default:
        return false;
    }
}

// The least body each cell type needs before readCell reads fixed offsets. e.g. NUMBER has row,
// column and XF (6 bytes) plus an 8-byte double, 14; MULRK needs one 6-byte entry after the 4-byte
// row and first column, plus its 2-byte last column, 12.
std::size_t minimumBody(std::uint16_t type) {
    switch (type) {
    case rt::LabelSst:
    case rt::Rk:
        return 10;
    case rt::Label:
    case rt::RString:
        return 9;
    case rt::Number:
        return 14;
    case rt::MulRk:
        return 12;
    case rt::BoolErr:
        return 8;
    case rt::Formula:
        return 20;
    default:
        return 0;
    }
}

// Joins two little-endian halves and copies the bits, so the body needs no alignment.
double doubleAt(std::string_view body, std::size_t at) {
    const std::uint64_t bits = u32(body, at) | std::uint64_t(u32(body, at + 4)) << 32;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The STRING record that holds a formula's text result; SHRFMLA, ARRAY or TABLE may come between.
void readFormulaString(std::string_view stream, std::size_t from, std::string& text) {
    RecordCursor cursor(stream, from);
    while (!cursor.atEnd()) {
        const Record record = cursor.next();
        // These may follow a FORMULA before its STRING; any other record means no STRING follows,
        // and text stays as readCell cleared it.
        if (record.type == kShrFmla || record.type == kArray || record.type == kTable)
            continue;
        if (record.type != rt::String)
            break;
        std::vector<std::string_view> fragments{record.body};
        std::uint16_t type = 0;
        // The text may go on in CONTINUE records; gathering them lets the reader take the width
        // byte at each boundary.
        while (cursor.peekType(type) && type == rt::Continue)
            fragments.push_back(cursor.next().body);
        ContinuedReader reader(fragments);
        // A 2-byte count, then a flags byte whose bit 0 says the characters take two bytes.
        const std::uint16_t count = reader.u16();
        const bool highByte = reader.byte() & 0x01;
        reader.readChars(count, highByte, &text);
        return;
    }
}

// Visits the substream's records with their depth: 1 for its own, more inside embedded charts.
template <typename Visit>
void walkSheetRecords(std::string_view stream, std::size_t bof, const std::string& name, Visit visit) {
    RecordCursor cursor(stream, bof);
    int depth = 0;
    for (;;) {
        // A substream that never reaches depth 0 runs into the end of the stream here, which gives
        // a clearer error than next would.
        if (cursor.position() + 4 > stream.size())
            damaged("the substream of sheet '" + name + "' ends without an EOF record");
        const Record record = cursor.next();
        // The sheet's own BOF makes depth 1, and each embedded BOF adds one. An EOF is visited
        // before its decrement, so the walk stops after the EOF that brings depth back to zero.
        if (record.type == rt::Bof)
            ++depth;
        visit(record, depth);
        if (record.type == rt::Eof && --depth == 0)
            return;
    }
}

template <typename Visit> void forEachPlace(const Record& record, Visit visit) {
    // Checking the length first keeps every fixed-offset read in readCell inside the body.
    if (record.body.size() < minimumBody(record.type))
        damaged("a cell record at byte " + std::to_string(record.offset) + " is too short");
    const std::uint16_t row = u16(record.body, 0);
    const std::uint16_t column = u16(record.body, 2);
    if (record.type != rt::MulRk) {
        visit(CellPlace{row, column, 0, record.offset});
        return;
    }
    // A MULRK body is row, first column, 6-byte entries and a 2-byte last column, so a 24-byte
    // body holds (24 − 6) / 6 = 3 cells in columns column to column + 2.
    const std::size_t count = (record.body.size() - 6) / 6;
    for (std::size_t i = 0; i < count; ++i)
        visit(CellPlace{row, static_cast<std::uint16_t>(column + i), static_cast<std::uint32_t>(i),
                        record.offset});
}

void readCell(std::string_view stream, const Record& record, const CellPlace& place, SheetCell& cell) {
    const std::string_view body = record.body;
    cell.row = place.row;
    cell.column = place.column;
    // The XF index is at body offset 4, or at the start of each MULRK entry, e.g. 4 + 6 × 2 = 16
    // for slot 2; its stream offset is kept in formatAt.
    cell.formatAt = record.bodyOffset() + (record.type == rt::MulRk ? 4 + 6 * place.slot : 4);
    cell.format = u16(stream, cell.formatAt);
    cell.text.clear();
    switch (record.type) {
    case rt::LabelSst:
        cell.kind = CellKind::SharedString;
        cell.sharedString = u32(body, 6);
        break;
    case rt::Label:
    case rt::RString:
        cell.kind = CellKind::Text;
        // The text is read with a 2-byte count from body offset 6; anything an RSTRING keeps after
        // the characters is ignored.
        if (!readUnicodeString(body, 6, false, cell.text))
            damaged("a text cell at byte " + std::to_string(record.offset) + " is too short");
        break;
    case rt::Number:
        cell.kind = CellKind::Number;
        cell.number = doubleAt(body, 6);
        break;
    case rt::Rk:
        cell.kind = CellKind::Number;
        cell.number = workbook::rkNumber(u32(body, 6));
        break;
    case rt::MulRk:
        cell.kind = CellKind::Number;
        cell.number = workbook::rkNumber(u32(body, 6 + 6 * place.slot));
        break;
    case rt::BoolErr:
        cell.kind = u8(body, 7) ? CellKind::Error : CellKind::Boolean;
        cell.code = u8(body, 6);
        break;
    case rt::Formula:
        // The 8 result bytes hold a double unless the two at body offset 12 are 0xFFFF. Then the
        // byte at offset 6 gives the kind (0 text, 1 boolean, 2 error, else empty text), and a
        // boolean or error value sits at offset 8.
        if (u16(body, 12) != 0xFFFF) {
            cell.kind = CellKind::Number;
            cell.number = doubleAt(body, 6);
        } else if (u8(body, 6) == 0) {
            cell.kind = CellKind::Text;
            // The STRING record is searched for from the record after this FORMULA.
            readFormulaString(stream, record.end(), cell.text);
        } else if (u8(body, 6) == 1 || u8(body, 6) == 2) {
            cell.kind = u8(body, 6) == 1 ? CellKind::Boolean : CellKind::Error;
            cell.code = u8(body, 8);
        } else {
            cell.kind = CellKind::EmptyText;
        }
        break;
    }
}

// Strict row-then-column order; a place is not before an equal one, so a repeated cell also marks
// the sheet out of order.
bool before(const CellPlace& a, const CellPlace& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

} // namespace

SheetFacts scanSheet(std::string_view stream, std::size_t bof, const std::string& name) {
    SheetFacts facts;
    // The BOF body must hold at least 4 bytes, since the sheet type is read at its offset 2.
    if (bof + 4 > stream.size() || u16(stream, bof) != rt::Bof || u16(stream, bof + 2) < 4)
        damaged("the position of sheet '" + name + "' does not point at its substream");
    const Record first = RecordCursor(stream, bof).next();
    facts.type = u16(first.body, 2);
    bool locked = false, hyperlinksAllowed = false, afterWindow = false;
    std::optional<std::size_t> lastLinkEnd, firstAnchor;
    std::optional<CellPlace> previous;
    // The first stretch starts just after the BOF. A later one starts at the cell record met once
    // the count reaches kCellsPerStretch, so a MULRK is never split and a stretch may run over by
    // the cells of one record.
    facts.stretches.push_back(first.end());
    std::size_t cellsInStretch = 0;
    walkSheetRecords(stream, bof, name, [&](const Record& record, int depth) {
        // Embedded substreams, their own BOF and EOF included, are seen at depth 2 or more and
        // take no part in the facts.
        if (depth != 1)
            return;
        if (isCellRecord(record.type)) {
            if (cellsInStretch >= kCellsPerStretch) {
                facts.stretches.push_back(record.offset);
                cellsInStretch = 0;
            }
            forEachPlace(record, [&](const CellPlace& place) {
                ++cellsInStretch;
                if (previous && !before(*previous, place))
                    facts.cellsInOrder = false;
                previous = place;
            });
            return;
        }
        switch (record.type) {
        case rt::Eof:
            // The last record visited at depth 1 is the sheet's own EOF, so eof and end mark where
            // the substream closes.
            facts.eof = record.offset;
            facts.end = record.end();
            break;
        case rt::Index:
            // Only the first INDEX is kept.
            if (!facts.index)
                facts.index = record.offset;
            break;
        case rt::WsBool:
            // Bit 0x10 of the first byte marks a dialog sheet; an empty body counts as not one.
            facts.dialog = !record.body.empty() && (u8(record.body, 0) & 0x10);
            break;
        case rt::Protect:
            locked = record.body.size() >= 2 && u16(record.body, 0) == 1;
            break;
        case rt::Window2:
            afterWindow = true;
            break;
        case rt::HLink:
            if (record.body.size() < 8)
                damaged("a hyperlink record at byte " + std::to_string(record.offset) + " is too short");
            // The first corner comes from body offsets 0 and 4, the second from 2 and 6, each plus
            // one: e.g. 16-bit values 0, 0, 2, 2 give {1, 3} and {1, 3}.
            facts.existingLinks.push_back(
                {{std::uint32_t(u16(record.body, 0)) + 1, std::uint32_t(u16(record.body, 4)) + 1},
                 {std::uint32_t(u16(record.body, 2)) + 1, std::uint32_t(u16(record.body, 6)) + 1}});
            // A tooltip record after a link also moves the insertion point, so new links go after
            // the last link and its tooltip.
            lastLinkEnd = record.end();
            break;
        case rt::HLinkTooltip:
            lastLinkEnd = record.end();
            break;
        default:
            break;
        }
        // Only an enhanced-protection FEATHEADR of at least 23 bytes counts; its flags at body
        // offset 19 say whether inserting hyperlinks is allowed, and a later one overrides an
        // earlier one.
        if (record.type == rt::FeatHdr && record.body.size() >= 23 &&
            u16(record.body, 12) == kProtectionFeature)
            hyperlinksAllowed = (u32(record.body, 19) & kInsertHyperlinks) != 0;
        // Only the first anchor after WINDOW2 counts.
        if (afterWindow && !firstAnchor && isLinkAnchor(record.type))
            firstAnchor = record.offset;
    });
    // A sheet refuses new links only when PROTECT is set and no protection feature allowed
    // inserting hyperlinks.
    facts.refusesHyperlinks = locked && !hyperlinksAllowed;
    // New links go after the last existing link record, else before the first anchor after
    // WINDOW2, else before the EOF.
    facts.linksGoAt = lastLinkEnd ? *lastLinkEnd : firstAnchor ? *firstAnchor : facts.eof;
    return facts;
}

void forEachCell(std::string_view stream, std::size_t bof, const std::string& name, const SheetFacts& facts,
                 const std::function<void(const SheetCell&)>& visit) {
    SheetCell cell;
    std::vector<CellPlace> places;
    walkSheetRecords(stream, bof, name, [&](const Record& record, int depth) {
        if (depth != 1 || !isCellRecord(record.type))
            return;
        forEachPlace(record, [&](const CellPlace& place) {
            // Out of order, places are only collected during the walk, then sorted and reread
            // below; the stable sort keeps repeated places in stream order. In order, places stays
            // empty and the loop below does nothing.
            if (!facts.cellsInOrder) {
                places.push_back(place);
                return;
            }
            // One SheetCell is refilled for every visit, so a visitor must copy what it keeps
            // beyond the call.
            readCell(stream, record, place, cell);
            visit(cell);
        });
    });
    std::stable_sort(places.begin(), places.end(), before);
    for (const CellPlace& place : places) {
        readCellAt(stream, place, cell);
        visit(cell);
    }
}

void forEachCellOfStretch(std::string_view stream, const SheetFacts& facts, std::size_t index,
                          const std::function<void(const SheetCell&, const CellPlace&)>& visit) {
    // A stretch ends where the next begins; the last ends at the sheet's EOF.
    const std::size_t end = index + 1 < facts.stretches.size() ? facts.stretches[index + 1] : facts.eof;
    RecordCursor cursor(stream, facts.stretches[index]);
    SheetCell cell;
    int depth = 1; // stretches begin among the sheet's own records
    while (cursor.position() < end) {
        const Record record = cursor.next();
        // Embedded BOF and EOF records within the stretch are tracked so that chart records
        // between them are not read as cells.
        if (record.type == rt::Bof)
            ++depth;
        else if (record.type == rt::Eof)
            --depth;
        else if (depth == 1 && isCellRecord(record.type))
            forEachPlace(record, [&](const CellPlace& place) {
                readCell(stream, record, place, cell);
                visit(cell, place);
            });
    }
}

void readCellAt(std::string_view stream, const CellPlace& place, SheetCell& cell) {
    // The place's record offset must still point at that record's header in this same stream.
    readCell(stream, RecordCursor(stream, place.record).next(), place, cell);
}

} // namespace biff
