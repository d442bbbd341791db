#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The shared-string table (SST and its CONTINUE records): where each string starts, found in one pass;
// the text of a string is read when a cell asks for it, so memory stays at four bytes a string.
namespace biff {

class SharedStrings {
  public:
    SharedStrings() = default;
    // fragments: the SST body, then the bodies of the CONTINUE records after it. Throws Error when a
    // string runs past the end or the table holds fewer strings than it says.
    explicit SharedStrings(std::vector<std::string_view> fragments);

    std::size_t size() const { return m_starts.size(); }
    // The characters of string index (no rich-text runs, no phonetic data), as UTF-8: the table's own
    // bytes where they are UTF-8 already (8-bit ASCII characters within one record), else decoded into
    // utf8. Valid while the table and utf8 are.
    std::string_view text(std::size_t index, std::string& utf8) const;

  private:
    std::vector<std::string_view> m_fragments;
    std::vector<std::uint32_t> m_starts; // fragment << 14 | offset
};

} // namespace biff
