/*
 * Implements the record reader's slower header path, block-depth tracking, typed reads of one
 * record body, and the header and wide-string writers. Each read failure goes through
 * workbook::damaged with the part name and a byte position passed through inPart. Those positions
 * therefore point into the whole part even when its bytes come in pieces. Fields reads move
 * m_offset only after need has confirmed that the bytes are there.
 */
#include "xlsb/Records.h"

#include "workbook/LittleEndian.h"
#include "workbook/Unicode.h"
#include "workbook/Workbook.h"
#include "xlsb/RecordTypes.h"

#include <cstring>

namespace xlsb {

using namespace workbook::le;

bool RecordReader::readHeader(Record& record, std::size_t& at) const {
    // Reads one 7-bit group number of at most maxBytes bytes, low group first: 0xEE 0x03 gives
    // 0x6E | 3 << 7 = 0x1EE. Bytes ending mid-number give false, and a number still continuing
    // after maxBytes is damaged.
    const auto group = [&](int maxBytes, auto& value) {
        value = 0;
        for (int i = 0; i < maxBytes; ++i) {
            if (at >= m_part.size())
                return false;
            const auto byte = static_cast<std::uint8_t>(m_part[at++]);
            value |= static_cast<std::remove_reference_t<decltype(value)>>(byte & 0x7F) << (7 * i);
            if (!(byte & 0x80))
                return true;
        }
        workbook::damaged("in part '" + m_partName + "', the record at byte " + std::to_string(inPart(record.start)) +
                          " has a header longer than the format allows");
    };
    // The type takes at most 2 bytes and the size at most 4, so the largest size is 2^28 - 1; the
    // size is read only after a complete type.
    return group(2, record.type) && group(4, record.size);
}

void RecordReader::runsPastEnd(std::size_t start) const {
    workbook::damaged("in part '" + m_partName + "', the record at byte " + std::to_string(inPart(start)) +
                      " runs past the end of the part");
}

namespace {

bool beginsBlock(std::uint32_t type) {
    return type == rt::FrtBegin || type == rt::AcBegin;
}
bool endsBlock(std::uint32_t type) {
    return type == rt::FrtEnd || type == rt::AcEnd;
}

} // namespace

// Answers for the depth before this record, so a begin record reports true and its matching end
// record false; only the outermost begin's position is kept for finish.
bool BlockDepth::outside(const RecordReader& reader, const Record& record) {
    const bool wasOutside = m_depth == 0;
    if (beginsBlock(record.type)) {
        if (m_depth++ == 0)
            m_begunAt = reader.inPart(record.start);
    } else if (endsBlock(record.type)) {
        // An end at depth zero is damaged before the unsigned depth could wrap.
        if (m_depth == 0)
            workbook::damaged("in part '" + reader.partName() + "', the record at byte " +
                              std::to_string(reader.inPart(record.start)) + " ends a block that was never begun");
        --m_depth;
    }
    return wasOutside;
}

void BlockDepth::finish(const RecordReader& reader) const {
    if (m_depth != 0)
        workbook::damaged("in part '" + reader.partName() + "', the block begun at byte " + std::to_string(m_begunAt) +
                          " never ends");
}

std::uint8_t Fields::u8() {
    need(1);
    return workbook::le::u8(m_body, m_offset++);
}

std::uint16_t Fields::u16() {
    need(2);
    m_offset += 2;
    return workbook::le::u16(m_body, m_offset - 2);
}

std::uint32_t Fields::u32() {
    need(4);
    m_offset += 4;
    return workbook::le::u32(m_body, m_offset - 4);
}

double Fields::real() {
    need(8);
    double value = 0;
    std::memcpy(&value, m_body.data() + m_offset, sizeof value); // IEEE 754, little-endian like the host
    m_offset += 8;
    return value;
}

void Fields::skip(std::size_t count) {
    need(count);
    m_offset += count;
}

// A 32-bit count of UTF-16 units, then two bytes per unit, converted and appended to utf8.
void Fields::wideString(std::string& utf8) {
    const std::uint32_t units = u32();
    need(std::size_t(units) * 2);
    workbook::appendUtf16Le(m_body.substr(m_offset, std::size_t(units) * 2), utf8);
    m_offset += std::size_t(units) * 2;
}

// A count of 0xFFFFFFFF marks a null string: its four bytes are consumed and utf8 is left as it
// was.
bool Fields::nullableWideString(std::string& utf8) {
    need(4);
    if (workbook::le::u32(m_body, m_offset) == 0xFFFFFFFF) {
        m_offset += 4;
        return false;
    }
    wideString(utf8);
    return true;
}

void Fields::tooShort() const {
    workbook::damaged("in part '" + m_partName + "', the record at byte " + std::to_string(m_recordStart) +
                      " is shorter than its contents");
}

// Writes each value low group first, setting the high bit when more follows; the type stops after
// 2 bytes and the size after 4. Size 300 becomes 0xAC 0x02.
void appendRecordHeader(std::string& out, std::uint32_t type, std::size_t size) {
    for (int i = 0; i < 2; ++i) {
        const bool more = type >= 0x80;
        out += static_cast<char>((type & 0x7F) | (more ? 0x80 : 0));
        type >>= 7;
        if (!more)
            break;
    }
    for (int i = 0; i < 4; ++i) {
        const bool more = size >= 0x80;
        out += static_cast<char>((size & 0x7F) | (more ? 0x80 : 0));
        size >>= 7;
        if (!more)
            break;
    }
}

void appendWideString(std::string& out, std::string_view utf8) {
    // The count is in UTF-16 units, so a character outside the basic plane counts as two.
    putU32(out, static_cast<std::uint32_t>(workbook::utf16Length(utf8)));
    workbook::appendUtf16(utf8, out);
}

// Matches appendWideString's output: 4 count bytes plus 2 per UTF-16 unit.
std::size_t wideStringSize(std::string_view utf8) {
    return 4 + 2 * workbook::utf16Length(utf8);
}

} // namespace xlsb
