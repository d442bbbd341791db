#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// BIFF12 records: a type and a size, each in 7-bit groups (high bit: one more byte), then the body.
namespace xlsb {

struct Record {
    std::uint32_t type = 0;
    std::size_t start = 0; // of its header, in the part
    std::size_t body = 0;
    std::size_t size = 0; // of its body
    std::size_t end() const { return body + size; }
};

// The records of a part, in order. Throws DamagedError naming the part and the byte where a record runs
// past the part's end.
class RecordReader {
  public:
    // base: where the bytes begin in the part, for the messages of a part read in pieces.
    RecordReader(std::string_view part, const std::string& partName, std::size_t from = 0, std::size_t base = 0)
        : m_part(part), m_partName(partName), m_position(from), m_base(base) {}

    // The next record; false at the part's end.
    bool next(Record& record) {
        if (m_position >= m_part.size())
            return false;
        if (!nextWhole(record))
            runsPastEnd(m_position);
        return true;
    }
    // The next record when the bytes hold all of it; false, without moving on, when they end before it.
    bool nextWhole(Record& record) {
        record.start = m_position;
        std::size_t at = m_position;
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(m_part[i]); };
        // Most records have a one-byte type and a one-byte size: read them without the loops.
        if (at + 2 <= m_part.size() && byte(at) < 0x80 && byte(at + 1) < 0x80) {
            record.type = byte(at);
            record.size = byte(at + 1);
            at += 2;
        } else if (!readHeader(record, at)) {
            return false;
        }
        record.body = at;
        if (record.size > m_part.size() - at)
            return false;
        m_position = at + record.size;
        return true;
    }
    std::size_t position() const { return m_position; }
    std::string_view part() const { return m_part; }
    const std::string& partName() const { return m_partName; }
    // Where a byte of these bytes lies in the part.
    std::size_t inPart(std::size_t at) const { return m_base + at; }

  private:
    // False when the bytes end inside the header.
    bool readHeader(Record& record, std::size_t& at) const;
    [[noreturn]] void runsPastEnd(std::size_t start) const;

    std::string_view m_part;
    const std::string& m_partName;
    std::size_t m_position;
    std::size_t m_base;
};

// Tells, record by record, which records lie outside future-record and alternate-content blocks, whose
// contents give record types meanings of their own.
class BlockDepth {
  public:
    // Whether the record lies outside every block (a block's first record does); throws DamagedError for
    // the end of a block that was never begun.
    bool outside(const RecordReader& reader, const Record& record);
    // Throws DamagedError when the part ended inside a block.
    void finish(const RecordReader& reader) const;

  private:
    std::size_t m_depth = 0;
    std::size_t m_begunAt = 0; // of the outermost block open
};

// The records outside those blocks: a block comes as its first record alone.
class TopLevelReader {
  public:
    TopLevelReader(std::string_view part, const std::string& partName, std::size_t from = 0)
        : m_records(part, partName, from) {}

    bool next(Record& record) {
        while (m_records.next(record))
            if (m_depth.outside(m_records, record))
                return true;
        m_depth.finish(m_records);
        return false;
    }
    const RecordReader& records() const { return m_records; }

  private:
    RecordReader m_records;
    BlockDepth m_depth;
};

// Reads the fields of one record body in order; throws DamagedError when the body is shorter than its
// contents.
class Fields {
  public:
    Fields(const RecordReader& reader, const Record& record)
        : m_body(reader.part().substr(record.body, record.size)), m_partName(reader.partName()),
          m_recordStart(reader.inPart(record.start)) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    double real();
    void skip(std::size_t count);
    // An XLWideString, appended as UTF-8.
    void wideString(std::string& utf8);
    // An XLNullableWideString: false for a null one.
    bool nullableWideString(std::string& utf8);
    std::size_t offset() const { return m_offset; }
    std::size_t left() const { return m_body.size() - m_offset; }
    [[noreturn]] void tooShort() const;

  private:
    void need(std::size_t count) const {
        if (count > left())
            tooShort();
    }

    std::string_view m_body;
    const std::string& m_partName;
    std::size_t m_recordStart;
    std::size_t m_offset = 0;
};

// The header of a record, in the shortest form, as Excel writes it.
void appendRecordHeader(std::string& out, std::uint32_t type, std::size_t size);
// An XLWideString of UTF-8 text.
void appendWideString(std::string& out, std::string_view utf8);
// Bytes an appendWideString of the text takes.
std::size_t wideStringSize(std::string_view utf8);

} // namespace xlsb
