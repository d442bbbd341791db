/*
 * Builds one HLINK record in place. appendHyperlinkRecord measures the display text, address and
 * location in UTF-16 units, bodySize turns those counts into the exact body length, and writeBody
 * fills a buffer resized to that length through the Writer cursor. bodySize and writeBody switch
 * on the address kind in the same way, so they must change together: a byte counted but not
 * written, or written but not counted, would leave the record malformed. When the body with the
 * display name is over kMaxRecordBody, it is measured again without it.
 */
#include "biff/HyperlinkRecord.h"

#include "biff/RecordTypes.h"
#include "biff/Records.h"
#include "workbook/Unicode.h"

#include <algorithm>
#include <cstring>

namespace biff {

namespace {

// The explicit lengths keep the embedded zero bytes; bodySize counts each identifier through its
// size().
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

// The record's parts are measured first, so that it is written in one go into room made for it.
std::size_t hyperlinkStringSize(std::size_t units) {
    // For "abc", 3 units: 4 + 2 * 4 = 12 bytes.
    return 4 + 2 * (units + 1); // its count of characters with the closing null, the characters, the null
}

struct Measured {
    std::size_t display = 0, base = 0, location = 0; // in UTF-16 units
    // Decides whether a file moniker also carries the path in UTF-16.
    bool asciiBase = true;
};

std::size_t bodySize(const workbook::LinkAddress& address, const Measured& units, bool withDisplay) {
    using Kind = workbook::LinkAddress::Kind;
    // The 8 bytes of row and column range, the 16-byte identifier, then the 4-byte version and
    // 4-byte flags, in the order writeBody writes them.
    std::size_t size = 8 + kStdLink.size() + 8;
    if (withDisplay)
        size += hyperlinkStringSize(units.display);
    switch (address.kind) {
    case Kind::Url:
        // Identifier, 4-byte length, the URL in UTF-16 with its null, and the 24-byte tail: for 8
        // units, 16 + 4 + 18 + 24 = 62.
        size += kUrlMoniker.size() + 4 + 2 * (units.base + 1) + kUrlTail.size();
        break;
    case Kind::DrivePath:
        // Identifier, up-count, length, the 8-bit path with its null, 0xFFFF and 0xDEAD, 20 zeros
        // and the 4-byte extra size. A 10-character ASCII path gives 16 + 2 + 4 + 11 + 4 + 20 + 4
        // = 61.
        size += kFileMoniker.size() + 2 + 4 + (units.base + 1) + 4 + 20 + 4;
        if (!units.asciiBase)
            size += 4 + 2 + 2 * units.base;
        break;
    case Kind::NetworkPath:
        size += hyperlinkStringSize(units.base);
        break;
    }
    if (address.location)
        size += hyperlinkStringSize(units.location);
    return size;
}

class Writer {
  public:
    // The caller must have made room for every byte: appendHyperlinkRecord resizes out to the
    // measured size before writing.
    explicit Writer(char* to) : m_to(to) {}
    void u16(std::uint16_t value) {
        m_to[0] = static_cast<char>(value & 0xFF);
        m_to[1] = static_cast<char>(value >> 8);
        m_to += 2;
    }
    void u32(std::uint32_t value) {
        u16(static_cast<std::uint16_t>(value & 0xFFFF));
        u16(static_cast<std::uint16_t>(value >> 16));
    }
    void bytes(std::string_view bytes) {
        std::memcpy(m_to, bytes.data(), bytes.size());
        m_to += bytes.size();
    }
    void zeros(std::size_t count) {
        std::memset(m_to, 0, count);
        m_to += count;
    }
    void utf16(std::string_view utf8) { m_to = workbook::writeUtf16(utf8, m_to); }
    void hyperlinkString(std::string_view utf8, std::size_t units) {
        // The count includes the closing null, as hyperlinkStringSize counts it.
        u32(static_cast<std::uint32_t>(units + 1));
        utf16(utf8);
        u16(0);
    }

  private:
    char* m_to;
};

void writeUrlMoniker(Writer& out, std::string_view url, std::size_t units) {
    out.bytes(kUrlMoniker);
    // Counts everything after this field: for 8 units, 9 * 2 + 24 = 42.
    out.u32(static_cast<std::uint32_t>((units + 1) * 2 + kUrlTail.size()));
    out.utf16(url);
    out.u16(0);
    out.bytes(kUrlTail);
}

// The path in 8 bits (other characters as '?'), and in UTF-16 as well when it is not plain ASCII.
void writeFileMoniker(Writer& out, std::string_view path, std::size_t units, bool ascii) {
    out.bytes(kFileMoniker);
    out.u16(0); // no leading "..\" steps
    // The 8-bit path's length including the null that zeros(1) writes below.
    out.u32(static_cast<std::uint32_t>(units + 1));
    std::string wide; // the path in UTF-16, when it is not plain ASCII
    if (ascii) {
        // Each ASCII byte is one UTF-16 unit, so path.size() equals units here.
        out.bytes(path);
    } else {
        workbook::appendUtf16(path, wide);
        // Every UTF-16 unit becomes one byte: the ASCII ones themselves, the others '?'.
        for (std::size_t i = 0; i < units; ++i) {
            // Rebuilds each unit from its little-endian byte pair in wide; a surrogate pair gives
            // two units, and each is written as '?'.
            const auto unit = static_cast<std::uint16_t>(static_cast<unsigned char>(wide[2 * i]) |
                                                         static_cast<unsigned char>(wide[2 * i + 1]) << 8);
            out.bytes(std::string_view(unit < 0x80 ? &wide[2 * i] : "?", 1));
        }
    }
    out.zeros(1);
    out.u16(0xFFFF); // no server part
    out.u16(0xDEAD);
    out.zeros(20);
    if (ascii) {
        out.u32(0);
        return;
    }
    // Size of what follows: the 4-byte byte count, the 2-byte key and 2 * units bytes of UTF-16.
    out.u32(static_cast<std::uint32_t>(6 + 2 * units));
    out.u32(static_cast<std::uint32_t>(2 * units));
    out.u16(3); // the key of a UTF-16 path
    out.bytes(wide);
}

void writeBody(Writer& out, std::uint16_t row, std::uint16_t column, const workbook::LinkAddress& address,
               std::string_view display, const Measured& units, bool withDisplay) {
    using Kind = workbook::LinkAddress::Kind;
    std::uint32_t flags = kHasMoniker | kAbsolute;
    if (withDisplay)
        flags |= kHasDisplayName | kSiteGaveDisplayName;
    if (address.location)
        flags |= kHasLocation;
    if (address.kind == Kind::NetworkPath)
        flags |= kMonikerSavedAsString;

    // A one-cell range: first and last row, then first and last column.
    for (std::uint16_t value : {row, row, column, column})
        out.u16(value);
    out.bytes(kStdLink);
    out.u32(2);
    out.u32(flags);
    if (withDisplay)
        out.hyperlinkString(display, units.display);
    switch (address.kind) {
    case Kind::Url:
        writeUrlMoniker(out, address.base, units.base);
        break;
    case Kind::DrivePath:
        writeFileMoniker(out, address.base, units.base, units.asciiBase);
        break;
    case Kind::NetworkPath:
        out.hyperlinkString(address.base, units.base);
        break;
    }
    if (address.location)
        out.hyperlinkString(*address.location, units.location);
}

} // namespace

bool appendHyperlinkRecord(std::string& out, std::uint16_t row, std::uint16_t column,
                           const workbook::LinkAddress& address, std::string_view displayText) {
    Measured units;
    units.display = workbook::utf16Length(displayText);
    units.base = workbook::utf16Length(address.base);
    units.asciiBase =
        std::all_of(address.base.begin(), address.base.end(), [](char c) { return (c & 0x80) == 0; });
    units.location = address.location ? workbook::utf16Length(*address.location) : 0;
    // HLINK cannot be continued: without the display name when it would not fit with it.
    bool withDisplay = true;
    std::size_t body = bodySize(address, units, withDisplay);
    // A long display text is dropped first; if the address and location alone still pass the
    // limit, false is returned with out untouched.
    if (body > kMaxRecordBody) {
        withDisplay = false;
        body = bodySize(address, units, withDisplay);
    }
    if (body > kMaxRecordBody)
        return false;
    const std::size_t start = out.size();
    // The 4 extra bytes are the record header: type, then body length.
    out.resize(start + 4 + body);
    Writer writer(out.data() + start);
    writer.u16(rt::HLink);
    writer.u16(static_cast<std::uint16_t>(body));
    writeBody(writer, row, column, address, displayText, units, withDisplay);
    return true;
}

} // namespace biff
