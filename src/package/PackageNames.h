#pragma once

#include <string>
#include <string_view>

// Namespace URIs, content types and relationship types of Office Open XML packages, in both flavours.
namespace package {

enum class Flavour { Transitional, Strict };

namespace ns {
inline constexpr std::string_view relTransitional =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view relStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships";
inline constexpr std::string_view packageRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view contentTypes =
    "http://schemas.openxmlformats.org/package/2006/content-types";
} // namespace ns

namespace contentType {
inline constexpr std::string_view relationships = "application/vnd.openxmlformats-package.relationships+xml";
} // namespace contentType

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

} // namespace package
