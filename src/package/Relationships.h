#pragma once

#include "xml/Splice.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A relationships part (.rels): its relationships and where each one lies in the part's bytes.
namespace package {

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    bool external = false;
    std::uint64_t begin = 0; // byte range of the <Relationship> element
    std::uint64_t end = 0;
};

struct RelationshipsPart {
    std::vector<Relationship> relationships;
    xml::ElementSpan root;
    bool utf8 = true;

    const Relationship* find(std::string_view id) const;
    // The largest n of the Ids of the form "rId<n>" (0 when there is none).
    std::uint64_t highestIdNumber() const;
    // Markup of a new <Relationship> element in this part's own prefix.
    std::string element(std::string_view id, std::string_view type, std::string_view target,
                        bool external) const;
    void appendElement(std::string& out, std::string_view id, std::string_view type, std::string_view target,
                       bool external) const;
};

RelationshipsPart parseRelationships(std::string_view bytes, const std::string& partName);

class ZipPackage;

// The number the first new "rId<n>" of a relationships part takes: 1 for a part the package lacks. Throws
// Error when the part is not stored as UTF-8, which adding to it would corrupt.
std::uint64_t firstNewRelationshipNumber(const ZipPackage& package, const std::string& relationshipsPart);
// The relationships part (a new one when the package lacks it) with count external relationships of one
// type added after its own, "rId<firstNumber>" onwards, the i-th to targetOf(i).
std::string withExternalRelationships(const ZipPackage& package, const std::string& relationshipsPart,
                                      std::string_view type, std::uint64_t firstNumber, std::size_t count,
                                      const std::function<std::string_view(std::size_t)>& targetOf);

// A new relationships part holding the given <Relationship> elements, as Excel writes it.
std::string newRelationshipsPart(std::string_view elements);
// The same in two halves, for writing the elements straight into the part.
std::string newRelationshipsPartStart();
inline constexpr std::string_view kNewRelationshipsPartEnd = "</Relationships>";

} // namespace package
