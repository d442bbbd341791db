#pragma once

#include <string>
#include <string_view>

// Namespace URIs and relationship types of the two OOXML flavours.
namespace ooxml {

enum class Flavour { Transitional, Strict };

namespace ns {
inline constexpr std::string_view mainTransitional =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view mainStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
inline constexpr std::string_view relTransitional =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view relStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships";
inline constexpr std::string_view packageRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view contentTypes =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view markupCompatibility =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr std::string_view xml = "http://www.w3.org/XML/1998/namespace";
} // namespace ns

namespace contentType {
inline constexpr std::string_view relationships = "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr std::string_view styles =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr std::string_view binaryWorkbook = "application/vnd.ms-excel.sheet.binary.macroEnabled.main";
} // namespace contentType

inline bool isMainNamespace(std::string_view uri) {
    return uri == ns::mainTransitional || uri == ns::mainStrict;
}
inline bool isRelationshipsNamespace(std::string_view uri) {
    return uri == ns::relTransitional || uri == ns::relStrict;
}
inline std::string_view relationshipsNamespace(Flavour flavour) {
    return flavour == Flavour::Strict ? ns::relStrict : ns::relTransitional;
}
// The full relationship type for a kind such as "hyperlink" or "worksheet".
inline std::string relationshipType(Flavour flavour, std::string_view kind) {
    std::string type(relationshipsNamespace(flavour));
    type += '/';
    type += kind;
    return type;
}
// True when type is the relationship type of kind in either flavour.
inline bool isRelationshipType(std::string_view type, std::string_view kind) {
    for (std::string_view base : {ns::relTransitional, ns::relStrict}) {
        if (type.size() == base.size() + 1 + kind.size() && type.starts_with(base) &&
            type[base.size()] == '/' && type.ends_with(kind))
            return true;
    }
    return false;
}

} // namespace ooxml
