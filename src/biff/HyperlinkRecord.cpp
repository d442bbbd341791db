#include "biff/HyperlinkRecord.h"

#include "biff/Bytes.h"
#include "biff/RecordTypes.h"
#include "biff/Records.h"
#include "biff/UnicodeText.h"

namespace biff {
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

void putUnits(std::string& out, std::u16string_view units) {
    for (char16_t unit : units)
        putU16(out, static_cast<std::uint16_t>(unit));
}

// A HyperlinkString: its count of characters with the closing null, then the characters and the null.
void putHyperlinkString(std::string& out, std::u16string_view units) {
    putU32(out, static_cast<std::uint32_t>(units.size() + 1));
    putUnits(out, units);
    putU16(out, 0);
}

void putUrlMoniker(std::string& out, std::u16string_view url) {
    out += kUrlMoniker;
    putU32(out, static_cast<std::uint32_t>((url.size() + 1) * 2 + kUrlTail.size()));
    putUnits(out, url);
    putU16(out, 0);
    out += kUrlTail;
}

// The path in 8 bits (other characters as '?'), and in UTF-16 as well when it is not plain ASCII.
void putFileMoniker(std::string& out, std::u16string_view path) {
    out += kFileMoniker;
    putU16(out, 0); // no leading "..\" steps
    bool ascii = true;
    std::string narrow;
    for (char16_t unit : path) {
        ascii = ascii && unit < 0x80;
        narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    putU32(out, static_cast<std::uint32_t>(narrow.size() + 1));
    out += narrow;
    out += '\0';
    putU16(out, 0xFFFF); // no server part
    putU16(out, 0xDEAD);
    out.append(20, '\0');
    if (ascii) {
        putU32(out, 0);
        return;
    }
    putU32(out, static_cast<std::uint32_t>(6 + path.size() * 2));
    putU32(out, static_cast<std::uint32_t>(path.size() * 2));
    putU16(out, 3); // the key of a UTF-16 path
    putUnits(out, path);
}

std::string body(std::uint16_t row, std::uint16_t column, const workbook::LinkAddress& address,
                 std::u16string_view display, bool withDisplay) {
    using Kind = workbook::LinkAddress::Kind;
    const std::u16string base = utf16Of(address.base);
    std::uint32_t flags = kHasMoniker | kAbsolute;
    if (withDisplay)
        flags |= kHasDisplayName | kSiteGaveDisplayName;
    if (address.location)
        flags |= kHasLocation;
    if (address.kind == Kind::NetworkPath)
        flags |= kMonikerSavedAsString;

    std::string out;
    for (std::uint16_t value : {row, row, column, column})
        putU16(out, value);
    out += kStdLink;
    putU32(out, 2);
    putU32(out, flags);
    if (withDisplay)
        putHyperlinkString(out, display);
    switch (address.kind) {
    case Kind::Url:
        putUrlMoniker(out, base);
        break;
    case Kind::DrivePath:
        putFileMoniker(out, base);
        break;
    case Kind::NetworkPath:
        putHyperlinkString(out, base);
        break;
    }
    if (address.location)
        putHyperlinkString(out, utf16Of(*address.location));
    return out;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80)
            ++units;
        if ((c & 0xF8) == 0xF0)
            ++units; // a surrogate pair
    }
    return units;
}

} // namespace

bool fitsInHyperlinkRecord(const workbook::LinkAddress& address) {
    using Kind = workbook::LinkAddress::Kind;
    const std::size_t base = utf16Length(address.base);
    // ref8, class id, version and flags; then the moniker as the writers above lay it out.
    std::size_t size = 8 + 16 + 8;
    if (address.kind == Kind::Url)
        size += 16 + 4 + (base + 1) * 2 + kUrlTail.size();
    else if (address.kind == Kind::DrivePath)
        size += 16 + 2 + 4 + base + 1 + 4 + 20 + 4 + 6 + base * 2; // with the UTF-16 path
    else
        size += 4 + (base + 1) * 2;
    if (address.location)
        size += 4 + (utf16Length(*address.location) + 1) * 2;
    return size <= kMaxRecordBody;
}

std::string hyperlinkRecord(std::uint16_t row, std::uint16_t column, const workbook::LinkAddress& address,
                            std::string_view displayText) {
    std::string content = body(row, column, address, utf16Of(displayText), true);
    if (content.size() > kMaxRecordBody)
        content = body(row, column, address, {}, false); // HLINK cannot be continued: no display name
    std::string record;
    record.reserve(4 + content.size());
    putU16(record, rt::HLink);
    putU16(record, static_cast<std::uint16_t>(content.size()));
    return record + content;
}

} // namespace biff
