/*
 * Opens an Excel 97-2003 workbook, checks that each sheet's substream starts after the globals and
 * after the sheet before it, and makes a WorksheetSubstream for each worksheet. The constructor
 * also records each sheet's INDEX record. A save with no new links writes the file's original
 * bytes unchanged. Otherwise LinkLook works out the fonts, cell formats, styles and checksum that
 * the link cells need. Each sheet then adds its format overwrites and HLINK inserts, and
 * moveOffsets shifts the stored stream positions by the inserted bytes. The edited stream then
 * replaces the old one inside the compound file.
 */
#include "biff/Workbook.h"

#include "biff/Book.h"
#include "biff/CompoundFileWriter.h"
#include "biff/LinkLook.h"
#include "biff/RecordTypes.h"
#include "biff/StreamEdits.h"
#include "biff/WorksheetSubstream.h"
#include "workbook/AtomicFile.h"
#include "workbook/FileFormat.h"
#include "workbook/LittleEndian.h"
#include "workbook/Yield.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace biff {

using namespace workbook::le;
namespace {

// Compared with each scanned substream's type to tell worksheets from other sheets.
constexpr std::uint16_t kWorksheetSubstream = 0x0010;

// Offsets the save must move: lbPlyPos of every sheet, INDEX's DEFCOLWIDTH and DBCELL offsets,
// EXTSST's string offsets.
void moveOffsets(const Book& book, const std::vector<std::size_t>& indexRecords, StreamEdits& edits) {
    // Every new value is found before any is written: each write would have the next look-up sort the edits
    // again, once for every DBCELL offset of a large sheet.
    std::vector<std::pair<std::size_t, std::uint32_t>> moves;
    auto moveField = [&](std::size_t at) {
        // The old value is read from the unedited stream, and edits.moved gives where that
        // position lands once all the edits so far are applied.
        moves.emplace_back(at, static_cast<std::uint32_t>(edits.moved(u32(book.stream, at))));
    };
    // The first four bytes of each sheet record's body, after its 4-byte header, hold the position
    // of the sheet's substream.
    for (const SheetEntry& sheet : book.globals.sheets)
        moveField(sheet.record + 4);
    for (std::size_t index : indexRecords) {
        // The body length is the 16-bit field that follows the record type in the header.
        const std::size_t body = index + 4, size = u16(book.stream, index + 2);
        // A body of at least 16 bytes has the DEFCOLWIDTH offset at byte 12. A zero offset there
        // is left as it is.
        if (size >= 16 && u32(book.stream, body + 12) != 0)
            moveField(body + 12);
        // Each 4-byte field from byte 16 to the end of the body is moved. A 24-byte body gives
        // two, at 16 and 20.
        for (std::size_t at = 16; at + 4 <= size; at += 4)
            moveField(body + at);
    }
    // After a 2-byte field come 8-byte entries whose first 4 bytes are moved. A 26-byte body gives
    // entries at 2, 10 and 18.
    if (const auto& extSst = book.globals.extSst)
        for (std::size_t at = 2; at + 8 <= extSst->body.size(); at += 8)
            moveField(extSst->bodyOffset() + at);
    std::string bytes;
    // Each new value is written over its own 4-byte field, reusing one buffer.
    for (const auto& [at, value] : moves) {
        bytes.clear();
        putU32(bytes, value);
        edits.overwrite(at, bytes);
    }
}

} // namespace

std::unique_ptr<Workbook> Workbook::open(const std::string& path, std::function<void()> yield) {
    return open(workbook::readWholeFile(path), std::move(yield));
}

std::unique_ptr<Workbook> Workbook::open(std::shared_ptr<const std::string> bytes,
                                         std::function<void()> yield) {
    // Anything but BIFF8 is refused before any record is parsed.
    if (workbook::engineFor(*bytes) != workbook::Format::Biff8)
        throw workbook::Error(
            "Unsupported workbook format: the file is not an Excel 97-2003 workbook (.xls)");
    const workbook::YieldScope yielding(yield);
    return std::unique_ptr<Workbook>(new Workbook(std::make_unique<Book>(std::move(bytes), yield)));
}

Workbook::Workbook(std::unique_ptr<Book> book) : m_book(std::move(book)) {
    // Each sheet must start at a substream of its own, after the globals, in the order of the stream.
    std::map<std::size_t, const SheetEntry*> byPosition;
    // Keying on the BOF position sorts the sheets into stream order and catches two entries that
    // name the same substream.
    for (const SheetEntry& sheet : m_book->globals.sheets)
        if (!byPosition.emplace(sheet.bof, &sheet).second)
            damaged("two sheets share the substream at byte " + std::to_string(sheet.bof));
    // Each scan's end is the lowest start the next sheet may have. If the globals end at 2000 and
    // a sheet's substream runs to 5000, a next sheet starting at 4800 is reported as damaged.
    std::size_t next = m_book->globals.end;
    std::map<std::size_t, SheetFacts> facts;
    for (const auto& [position, sheet] : byPosition) {
        if (position < next)
            damaged("the substream of sheet '" + sheet->name + "' overlaps another one");
        SheetFacts scanned = scanSheet(m_book->stream, position, sheet->name);
        next = scanned.end;
        // moveOffsets rewrites the offsets held in these INDEX records at save time.
        if (scanned.index)
            m_indexRecords.push_back(*scanned.index);
        facts.emplace(position, std::move(scanned));
        workbook::yieldToCaller();
    }
    // Worksheets in workbook order; chart, macro and dialog sheets carry no links.
    for (const SheetEntry& sheet : m_book->globals.sheets) {
        // at() finds every sheet, since the loop above scanned each bof or threw.
        SheetFacts& scanned = facts.at(sheet.bof);
        // Worksheet indices count only these, so they skip the other kinds of sheet.
        if (scanned.type == kWorksheetSubstream && !scanned.dialog)
            m_worksheets.push_back(
                std::make_unique<WorksheetSubstream>(*m_book, sheet.name, sheet.bof, std::move(scanned)));
    }
}

Workbook::~Workbook() = default;

workbook::Worksheet& Workbook::worksheet(std::size_t index) {
    // index is 0-based, but the message names it from 1.
    if (index >= m_worksheets.size())
        throw workbook::Error("The workbook has no worksheet " + std::to_string(index + 1));
    return *m_worksheets[index];
}

std::vector<std::string> Workbook::notes() const {
    return m_lookNote.empty() ? std::vector<std::string>() : std::vector<std::string>{m_lookNote};
}

const std::function<void()>& Workbook::yieldHook() const {
    return m_book->yield;
}

workbook::PendingCommit Workbook::saveLater(const std::string& path) {
    // Each sheet is checked first, so a damaged or unread sheet stops the save before any output
    // exists.
    const workbook::YieldScope yielding(m_book->yield);
    for (const auto& sheet : m_worksheets)
        sheet->refuseWhenDamaged();
    // With no new links, the file's original bytes are written as they were.
    if (std::none_of(m_worksheets.begin(), m_worksheets.end(),
                     [](const auto& sheet) { return sheet->changed(); }))
        return workbook::writeFileAtomicallyLater(path, *m_book->file);

    // New cell formats come in the order of the formats they are made from.
    LinkLook look(m_book->globals);
    // The set drops duplicates and orders the formats ascending, so formatFor makes the new
    // formats in that order.
    std::set<std::uint16_t> formats;
    for (const auto& sheet : m_worksheets)
        sheet->addFormatsInUse(formats);
    for (std::uint16_t format : formats)
        look.formatFor(format);
    // Once new formats exist, a sheet holding a cell with a format past the XF table throws.
    if (!look.newFormats().empty())
        for (const auto& sheet : m_worksheets)
            sheet->refuseNewFormats();

    // Globals first, then the sheets, so the edits come mostly in stream order.
    StreamEdits edits;
    std::size_t links = 0;
    for (const auto& sheet : m_worksheets)
        links += sheet->newLinks();
    // Room for two edits per link plus a few for the globals.
    edits.reserve(2 * links + 8);
    const Globals& globals = m_book->globals;
    if (!globals.fonts.empty())
        edits.insert(globals.fonts.back().end(), look.newFonts());
    if (!globals.xfs.empty())
        edits.insert(globals.xfs.back().end(), look.newFormats());
    // New styles go after the last style record, or after the last XF when there is no style
    // record.
    edits.insert(globals.afterLastStyle ? globals.afterLastStyle : globals.xfs.back().end(),
                 look.newStyles());
    // The checksum replaces the body of the existing XF checksum record.
    if (const auto checksum = look.newChecksumBody())
        edits.overwrite(globals.xfCrc->bodyOffset(), *checksum);
    std::size_t withoutLook = 0;
    for (const auto& sheet : m_worksheets)
        sheet->addEdits(edits, look, withoutLook);
    // Must run after every insert, since each moved offset depends on all the bytes inserted
    // before it.
    moveOffsets(*m_book, m_indexRecords, edits);
    m_lookNote = withoutLook == 0
                     ? std::string()
                     : std::to_string(withoutLook) + (withoutLook == 1 ? " link went" : " links went") +
                           " in without the link look: the workbook is at Excel's limit of cell "
                           "formats or fonts";

    workbook::AtomicFile output(path);
    // The compound file is written with the workbook stream replaced by the edited pieces;
    // committing is left to the caller.
    writeWithStreamReplaced(m_book->container, m_book->streamEntry, edits.pieces(m_book->stream), output);
    return output.commitLater();
}

} // namespace biff
