#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace package {
class ZipPackage;
}

// The displayed texts of the shared-string table, stored back to back.
namespace ooxml {

class SharedStrings {
  public:
    SharedStrings() = default;
    SharedStrings(std::string_view partBytes, const std::string& partName);
    // Read from the package piece by piece: the table can be larger than any worksheet.
    SharedStrings(const package::ZipPackage& package, std::size_t entry, const std::string& partName);

    std::size_t size() const { return m_ends.size(); }
    std::string_view at(std::size_t index) const {
        const std::uint32_t begin = index == 0 ? 0 : m_ends[index - 1];
        return std::string_view(m_texts).substr(begin, m_ends[index] - begin);
    }

  private:
    std::string m_texts;
    std::vector<std::uint32_t> m_ends; // the part is at most 1 GiB, so are its texts
};

} // namespace ooxml
