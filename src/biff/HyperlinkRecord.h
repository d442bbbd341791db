#pragma once

#include "workbook/LinkAddress.h"

#include <cstdint>
#include <string>
#include <string_view>

// The HLINK record Excel writes for a link on one cell ([MS-XLS] HLink, [MS-OSHARED] Hyperlink Object):
// web and e-mail addresses as a URL moniker, drive paths as a file moniker, network paths as a string,
// the cell's text as display name unless that would pass the record size limit.
namespace biff {

// Appends the whole record, header included; row and column are 0-based. False, with nothing appended,
// when the address does not fit in a record even without the display name.
bool appendHyperlinkRecord(std::string& out, std::uint16_t row, std::uint16_t column,
                           const workbook::LinkAddress& address, std::string_view displayText);

} // namespace biff
