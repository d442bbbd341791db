#pragma once

#include <string>
#include <string_view>

// Text as XML markup holds it.
namespace xml {

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Appends text as an XML attribute value (without quotes).
void appendXmlAttribute(std::string& out, std::string_view value);

// Leading and trailing XML whitespace removed.
std::string_view trimXmlWhitespace(std::string_view text);

} // namespace xml
