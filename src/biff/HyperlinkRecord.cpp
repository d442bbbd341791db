#include "biff/HyperlinkRecord.h"

#include "biff/RecordTypes.h"
#include "biff/Records.h"
#include "workbook/LittleEndian.h"
#include "workbook/Unicode.h"

#include <algorithm>

namespace biff {

using namespace workbook::le;
namespace {

constexpr std::string_view kStdLink("\xD0\xC9\xEA\x79\xF9\xBA\xCE\x11\x8C\x82\x00\xAA\x00\x4B\xA9\x0B", 16);
constexpr std::string_view kUrlMoniker("\xE0\xC9\xEA\x79\xF9\xBA\xCE\x11\x8C\x82\x00\xAA\x00\x4B\xA9\x0B",
                                       16);
constexpr std::string_view kFileMoniker("\x03\x03\x00\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46",
                                        16);
// serialGUID, serialVersion 0 and uriFlags 0xABA5, as current Excel ends every URL moniker.
constexpr std::string_view kUrlTail("\x79\x58\x81\xF4\x3B\x1D\x7F\x48\xAF\x2C\x82\x5D\xC4\x85\x27\x63"
                                    "\x00\x00\x00\x00\xA5\xAB\x00\x00",
                                    24);

constexpr std::uint32_t kHasMoniker = 0x001, kAbsolute = 0x002, kSiteGaveDisplayName = 0x004,
                        kHasLocation = 0x008, kHasDisplayName = 0x010, kMonikerSavedAsString = 0x100;

// A HyperlinkString: its count of characters with the closing null, then the characters and the null.
void putHyperlinkString(std::string& out, std::string_view utf8) {
    const std::size_t count = out.size();
    putU32(out, 0);
    setU32(out, count, static_cast<std::uint32_t>(workbook::appendUtf16(utf8, out) + 1));
    putU16(out, 0);
}

void putUrlMoniker(std::string& out, std::string_view url) {
    out += kUrlMoniker;
    const std::size_t length = out.size();
    putU32(out, 0);
    const std::size_t units = workbook::appendUtf16(url, out);
    putU16(out, 0);
    out += kUrlTail;
    setU32(out, length, static_cast<std::uint32_t>((units + 1) * 2 + kUrlTail.size()));
}

// The path in 8 bits (other characters as '?'), and in UTF-16 as well when it is not plain ASCII.
void putFileMoniker(std::string& out, std::string_view path) {
    out += kFileMoniker;
    putU16(out, 0); // no leading "..\" steps
    const bool ascii = std::all_of(path.begin(), path.end(), [](char c) { return (c & 0x80) == 0; });
    std::string wide;
    const std::size_t units = workbook::appendUtf16(path, wide);
    putU32(out, static_cast<std::uint32_t>(units + 1));
    // Every UTF-16 unit becomes one byte: the ASCII ones themselves, the others '?'.
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint16_t unit = u16(wide, 2 * i);
        out += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    out += '\0';
    putU16(out, 0xFFFF); // no server part
    putU16(out, 0xDEAD);
    out.append(20, '\0');
    if (ascii) {
        putU32(out, 0);
        return;
    }
    putU32(out, static_cast<std::uint32_t>(6 + wide.size()));
    putU32(out, static_cast<std::uint32_t>(wide.size()));
    putU16(out, 3); // the key of a UTF-16 path
    out += wide;
}

void appendBody(std::string& out, std::uint16_t row, std::uint16_t column,
                const workbook::LinkAddress& address, std::string_view display, bool withDisplay) {
    using Kind = workbook::LinkAddress::Kind;
    std::uint32_t flags = kHasMoniker | kAbsolute;
    if (withDisplay)
        flags |= kHasDisplayName | kSiteGaveDisplayName;
    if (address.location)
        flags |= kHasLocation;
    if (address.kind == Kind::NetworkPath)
        flags |= kMonikerSavedAsString;

    for (std::uint16_t value : {row, row, column, column})
        putU16(out, value);
    out += kStdLink;
    putU32(out, 2);
    putU32(out, flags);
    if (withDisplay)
        putHyperlinkString(out, display);
    switch (address.kind) {
    case Kind::Url:
        putUrlMoniker(out, address.base);
        break;
    case Kind::DrivePath:
        putFileMoniker(out, address.base);
        break;
    case Kind::NetworkPath:
        putHyperlinkString(out, address.base);
        break;
    }
    if (address.location)
        putHyperlinkString(out, *address.location);
}

} // namespace

bool appendHyperlinkRecord(std::string& out, std::uint16_t row, std::uint16_t column,
                           const workbook::LinkAddress& address, std::string_view displayText) {
    const std::size_t start = out.size();
    putU16(out, rt::HLink);
    putU16(out, 0);
    appendBody(out, row, column, address, displayText, true);
    if (out.size() - start - 4 > kMaxRecordBody) {
        out.resize(start + 4); // HLINK cannot be continued: no display name
        appendBody(out, row, column, address, {}, false);
    }
    if (out.size() - start - 4 > kMaxRecordBody) {
        out.resize(start);
        return false;
    }
    setU16(out, start + 2, static_cast<std::uint16_t>(out.size() - start - 4));
    return true;
}

} // namespace biff
