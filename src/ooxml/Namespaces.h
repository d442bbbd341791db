/*
 * Constants matched against parsed element namespaces and part content types; the package-level
 * helpers are brought into this namespace so callers need only this header.
 */
#pragma once

#include "package/PackageNames.h"

#include <string_view>

// Namespace URIs and content types of SpreadsheetML in its two flavours.
namespace ooxml {

using package::Flavour;
using package::isRelationshipsNamespace;
using package::isRelationshipType;
using package::relationshipType;

namespace ns {
inline constexpr std::string_view mainTransitional =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view mainStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
inline constexpr std::string_view markupCompatibility =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";
} // namespace ns

namespace contentType {
inline constexpr std::string_view styles =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr std::string_view binaryWorkbook = "application/vnd.ms-excel.sheet.binary.macroEnabled.main";
} // namespace contentType

// Exact comparison against both forms of the main namespace, so strict and transitional parts are
// read alike; any other URI, including an empty one, is rejected.
inline bool isMainNamespace(std::string_view uri) {
    return uri == ns::mainTransitional || uri == ns::mainStrict;
}

} // namespace ooxml
