#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// BIFF8 strings: characters of one byte (the low byte of UTF-16, so Latin-1) or two (UTF-16LE), in
// data that may be continued over several records.
namespace biff {

// Reads data that continues from one record body into the next (CONTINUE records). Fixed fields
// simply run on; character data restarts in each new record with a byte that gives its width.
class ContinuedReader {
  public:
    // The fragments (record bodies) stay the caller's.
    explicit ContinuedReader(std::span<const std::string_view> fragments, std::size_t fragment = 0,
                             std::size_t offset = 0);

    std::uint8_t byte();
    std::uint16_t u16();
    std::uint32_t u32();
    void skip(std::size_t count);
    // Reads count characters, one byte each or two as highByte says until a new record says otherwise;
    // appends them as UTF-8 when utf8 is given.
    void readChars(std::size_t count, bool highByte, std::string* utf8);

    std::size_t fragment() const { return m_fragment; }
    std::size_t offset() const { return m_offset; }

  private:
    void nextFragmentIfAtEnd();

    std::span<const std::string_view> m_fragments;
    std::size_t m_fragment;
    std::size_t m_offset;
};

// XLUnicodeString (2-byte count) or ShortXLUnicodeString (1-byte count) in one record body, from at;
// nullopt-like false when it does not fit. Rich-text runs and phonetic data are not part of the text.
bool readUnicodeString(std::string_view body, std::size_t at, bool shortCount, std::string& utf8);

} // namespace biff
