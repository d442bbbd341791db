#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace package {
class ZipPackage;
}

namespace xlsb {

// The shared-string table's texts as cells show them (rich-text runs and phonetic text left out),
// stored back to back.
class SharedStrings {
  public:
    SharedStrings() = default;
    // Read from the package piece by piece: the table is often the workbook's largest part.
    SharedStrings(const package::ZipPackage& package, std::size_t entry, const std::string& partName);

    std::size_t size() const { return m_ends.size(); }
    std::string_view at(std::size_t index) const {
        const std::size_t begin = index == 0 ? 0 : m_ends[index - 1];
        return std::string_view(m_texts).substr(begin, m_ends[index] - begin);
    }

  private:
    std::string m_texts;
    std::vector<std::size_t> m_ends;
};

} // namespace xlsb
