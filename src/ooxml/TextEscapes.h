#pragma once

#include <string>
#include <string_view>

// Escapes between a workbook's stored text and the text Excel shows.
namespace ooxml {

// Appends text decoded from Excel's _xHHHH_ escapes (UTF-16 code units; surrogate pairs combined).
void appendDecodedXstring(std::string& out, std::string_view stored);

// Appends text as an XML attribute value holding an Excel string: characters that an attribute cannot
// keep are written as _xHHHH_, and a literal _xHHHH_ is protected as _x005F_xHHHH_.
void appendXstringAttribute(std::string& out, std::string_view text);

} // namespace ooxml
