/*
 * Walks the globals substream at the start of the Workbook stream, from its first BOF to its EOF,
 * and gathers into a Globals what the link look and the writer need later. checkFirstBof accepts
 * only a BIFF8 globals BOF. readGlobals then switches on each record's type, keeping whole
 * records, offsets or decoded strings, and skips every type it does not know. The loop's only
 * normal exit is the EOF; a nested BOF, a FILEPASS or running out of records ends it with an
 * error.
 */
#include "biff/Globals.h"

#include "biff/RecordTypes.h"
#include "biff/UnicodeText.h"
#include "workbook/FileFormat.h"
#include "workbook/LittleEndian.h"
#include "workbook/Workbook.h"

namespace biff {

using namespace workbook::le;
namespace {

constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kBiff5 = 0x0500;
constexpr std::uint16_t kGlobalsSubstream = 0x0005;
constexpr std::uint16_t kWorkspaceSubstream = 0x0100;
constexpr std::uint8_t kHyperlinkStyle = 8;

// The version decides first: 0x0500 or lower is refused as Excel 95 and anything but 0x0600 is
// damage. Only then is the substream type checked, so a BIFF5 workspace is reported as Excel 95.
void checkFirstBof(const Record& bof) {
    if (bof.type != rt::Bof || bof.body.size() < 4)
        damaged("the Workbook stream does not begin with a BOF record");
    const std::uint16_t version = u16(bof.body, 0);
    if (version <= kBiff5)
        workbook::refuseAsExcel95();
    if (version != kBiff8)
        damaged("the Workbook stream has an unknown BIFF version");
    const std::uint16_t substream = u16(bof.body, 2);
    if (substream == kWorkspaceSubstream)
        throw workbook::Error("Unsupported workbook format: the file is an Excel workspace; " +
                              std::string(workbook::kFormatsConverted));
    if (substream != kGlobalsSubstream)
        damaged("the Workbook stream does not begin with the workbook globals");
}

} // namespace

Globals readGlobals(std::string_view stream) {
    Globals globals;
    if (stream.empty())
        damaged("the Workbook stream is empty");
    RecordCursor cursor(stream, 0);
    checkFirstBof(cursor.next());
    // The loop returns only at the EOF; every other way out is a thrown error.
    for (;;) {
        if (cursor.atEnd())
            damaged("the workbook globals have no EOF record");
        const Record record = cursor.next();
        switch (record.type) {
        case rt::Eof:
            globals.end = record.end();
            return globals;
        case rt::Bof:
            damaged("a substream begins inside the workbook globals");
        case rt::FilePass:
            workbook::refuseAsEncrypted();
        case rt::Font:
            globals.fonts.push_back(record);
            break;
        case rt::Format: {
            std::string code;
            // The format code starts after the 2-byte ifmt; a later FORMAT with the same ifmt
            // replaces the earlier code in the map.
            if (record.body.size() < 2 || !readUnicodeString(record.body, 2, false, code))
                damaged("a number format record is too short");
            globals.formats[u16(record.body, 0)] = std::move(code);
            break;
        }
        case rt::Xf:
            // LinkLook copies and compares the first 20 bytes of an XF, so a shorter one is
            // refused here.
            if (record.body.size() < 20)
                damaged("a cell format record is too short");
            globals.xfs.push_back(record);
            break;
        case rt::Style:
            if (record.body.size() < 4)
                damaged("a style record is too short");
            // Bit 0x8000 marks a built-in style, byte 2 is then its built-in id (8 for Hyperlink),
            // and the low 12 bits are the XF index: 0x8010 with id 8 gives XF 16. Only the first
            // match is kept.
            if ((u16(record.body, 0) & 0x8000) && u8(record.body, 2) == kHyperlinkStyle &&
                !globals.hyperlinkStyleXf)
                globals.hyperlinkStyleXf = static_cast<std::uint16_t>(u16(record.body, 0) & 0x0FFF);
            // Moved on by every STYLE and STYLEEXT, so it ends up just past the last of them.
            globals.afterLastStyle = record.end();
            break;
        case rt::StyleExt:
            globals.hasStyleExt = true;
            globals.afterLastStyle = record.end();
            break;
        case rt::XfCrc:
            if (record.body.size() < 20)
                damaged("the cell format checksum record is too short");
            globals.xfCrc = record;
            break;
        case rt::BoundSheet8: {
            SheetEntry sheet;
            if (record.body.size() < 6 || !readUnicodeString(record.body, 6, true, sheet.name))
                damaged("a sheet record is too short");
            // The record's own offset is kept beside the lbPlyPos read from the first 4 body
            // bytes; the name starts at byte 6.
            sheet.record = record.offset;
            sheet.bof = u32(record.body, 0);
            globals.sheets.push_back(std::move(sheet));
            break;
        }
        case rt::Sst: {
            globals.sharedStrings.push_back(record.body);
            std::uint16_t type = 0;
            // peekType reads the next type without consuming it, so the first record that is not a
            // CONTINUE is handled on the next turn of the loop.
            while (cursor.peekType(type) && type == rt::Continue)
                globals.sharedStrings.push_back(cursor.next().body);
            break;
        }
        case rt::ExtSst:
            globals.extSst = record;
            break;
        default:
            break;
        }
    }
}

} // namespace biff
