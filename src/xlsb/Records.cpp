#include "xlsb/Records.h"

#include "workbook/LittleEndian.h"
#include "workbook/Unicode.h"
#include "workbook/Workbook.h"
#include "xlsb/RecordTypes.h"

#include <cstring>

namespace xlsb {

using namespace workbook::le;

void RecordReader::readHeader(Record& record, std::size_t& at) const {
    const auto group = [&](int maxBytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < maxBytes; ++i) {
            if (at >= m_part.size())
                runsPastEnd(record.start);
            const auto byte = static_cast<std::uint8_t>(m_part[at++]);
            value |= std::uint32_t(byte & 0x7F) << (7 * i);
            if (!(byte & 0x80))
                return value;
        }
        workbook::damaged("in part '" + m_partName + "', the record at byte " + std::to_string(record.start) +
                          " has a header longer than the format allows");
    };
    record.type = group(2);
    record.size = group(4);
}

void RecordReader::runsPastEnd(std::size_t start) const {
    workbook::damaged("in part '" + m_partName + "', the record at byte " + std::to_string(start) +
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

bool TopLevelReader::next(Record& record) {
    if (!m_records.next(record))
        return false;
    if (endsBlock(record.type))
        workbook::damaged("in part '" + m_records.partName() + "', the record at byte " +
                          std::to_string(record.start) + " ends a block that was never begun");
    if (!beginsBlock(record.type))
        return true;
    std::size_t depth = 1;
    Record inner;
    while (depth > 0) {
        if (!m_records.next(inner))
            workbook::damaged("in part '" + m_records.partName() + "', the block begun at byte " +
                              std::to_string(record.start) + " never ends");
        if (beginsBlock(inner.type))
            ++depth;
        else if (endsBlock(inner.type))
            --depth;
    }
    return true;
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

void Fields::wideString(std::string& utf8) {
    const std::uint32_t units = u32();
    need(std::size_t(units) * 2);
    workbook::appendUtf16Le(m_body.substr(m_offset, std::size_t(units) * 2), utf8);
    m_offset += std::size_t(units) * 2;
}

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
    putU32(out, static_cast<std::uint32_t>(workbook::utf16Length(utf8)));
    workbook::appendUtf16(utf8, out);
}

std::size_t wideStringSize(std::string_view utf8) {
    return 4 + 2 * workbook::utf16Length(utf8);
}

} // namespace xlsb
