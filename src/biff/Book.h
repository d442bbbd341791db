#pragma once

#include "biff/Globals.h"
#include "biff/SharedStrings.h"
#include "workbook/CompoundFile.h"
#include "workbook/NumberFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// An opened BIFF8 workbook: the file, its container, the Workbook stream and what every sheet reads.
namespace biff {

struct Book {
    // Throws Error when the file is refused or damaged.
    Book(std::shared_ptr<const std::string> fileBytes, std::function<void()> yield);

    // The number format of a cell format, nullptr for General.
    const workbook::NumberFormat* numberFormatOf(std::uint16_t format) const {
        return m_numberFormats.ofCellFormat(format);
    }

    std::shared_ptr<const std::string> file;
    workbook::CompoundFile container;
    std::uint32_t streamEntry = 0;
    std::string streamCopy;  // the Workbook stream, when its sectors are scattered over the file
    std::string_view stream; // the Workbook stream, in the file itself where it can be
    Globals globals;
    SharedStrings sharedStrings;
    std::function<void()> yield;

  private:
    workbook::NumberFormats m_numberFormats;
};

} // namespace biff
