/*
 * Splits a BIFF8 stream into records. next checks that the four-byte header and then the whole
 * body fit before it returns a view of the body and moves past it. peekType only reads the type,
 * and gives false where no full header remains.
 */
#include "biff/Records.h"

#include "workbook/LittleEndian.h"
#include "workbook/Workbook.h"

namespace biff {

using namespace workbook::le;

Record RecordCursor::next() {
    if (m_position + 4 > m_stream.size())
        damaged("a record of the Workbook stream is cut off at byte " + std::to_string(m_position));
    Record record;
    record.type = u16(m_stream, m_position);
    record.offset = m_position;
    const std::size_t size = u16(m_stream, m_position + 2);
    if (m_position + 4 + size > m_stream.size())
        damaged("a record of the Workbook stream runs past its end at byte " + std::to_string(m_position));
    record.body = m_stream.substr(m_position + 4, size);
    m_position = record.end();
    return record;
}

bool RecordCursor::peekType(std::uint16_t& type) const {
    if (m_position + 4 > m_stream.size())
        return false;
    type = u16(m_stream, m_position);
    return true;
}

} // namespace biff
