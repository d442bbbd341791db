#pragma once

#include "workbook/NumberFormat.h"
#include "xlsb/Records.h"

#include <string>
#include <string_view>
#include <vector>

namespace xlsb {

// A block of the styles part whose first record counts the records of one kind in it.
struct StyleBlock {
    std::size_t countAt = 0;      // where the count is in the part
    std::vector<Record> children; // the block's records of its kind, in order
    std::size_t insertAt = 0;     // after the last of them: where new ones go
    bool present = false;
};

// The styles part (styles.bin): number formats, fonts, cell and cell style formats, named styles.
class Styles {
  public:
    // Throws DamagedError when a block's count disagrees with its records.
    Styles(std::string part, std::string partName);

    const std::string& part() const { return m_part; }
    const std::string& partName() const { return m_partName; }
    std::string_view body(const Record& record) const {
        return std::string_view(m_part).substr(record.body, record.size);
    }
    const workbook::NumberFormats& numberFormats() const { return m_numberFormats; }

    const StyleBlock& fonts() const { return m_fonts; }
    const StyleBlock& styleFormats() const { return m_styleFormats; }
    const StyleBlock& cellFormats() const { return m_cellFormats; }
    const StyleBlock& styles() const { return m_styles; }

  private:
    std::string m_part;
    std::string m_partName;
    workbook::NumberFormats m_numberFormats;
    StyleBlock m_fonts;
    StyleBlock m_styleFormats;
    StyleBlock m_cellFormats;
    StyleBlock m_styles;
};

} // namespace xlsb
