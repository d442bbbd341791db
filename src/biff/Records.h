#pragma once

#include "workbook/Workbook.h"

#include <cstdint>
#include <string>
#include <string_view>

// The records of a BIFF8 stream: type (2 bytes), size (2 bytes), body.
namespace biff {

inline constexpr std::size_t kMaxRecordBody = 8224;

struct Record {
    std::uint16_t type = 0;
    std::size_t offset = 0; // of its header in the stream
    std::string_view body;
    std::size_t bodyOffset() const { return offset + 4; }
    std::size_t end() const { return offset + 4 + body.size(); }
};

// Walks records one after the other from a position in the stream.
class RecordCursor {
  public:
    RecordCursor(std::string_view stream, std::size_t from) : m_stream(stream), m_position(from) {}

    bool atEnd() const { return m_position >= m_stream.size(); }
    std::size_t position() const { return m_position; }
    // The record at the position; throws Error when it runs past the end of the stream.
    Record next();
    // The record at the position without moving on; nothing when the stream ends there.
    bool peekType(std::uint16_t& type) const;

  private:
    std::string_view m_stream;
    std::size_t m_position;
};

using workbook::damaged;

} // namespace biff
