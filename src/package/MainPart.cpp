/*
 * Finds the package's main part by reading the package-level relationships and taking the first
 * officeDocument relationship. The Strict namespace prefix on that relationship's type sets the
 * flavour. followRelationship resolves a target against its source part and returns the entry's
 * name as the package holds it.
 */
#include "package/MainPart.h"

#include "package/ContentTypes.h"
#include "package/PartNames.h"
#include "package/Relationships.h"
#include "package/ZipPackage.h"
#include "workbook/Workbook.h"

namespace package {

MainPart findMainPart(const ZipPackage& package, const ContentTypes& contentTypes) {
    // An empty source gives the relationships part of the package itself.
    const std::string packageRelationships = relationshipsPartOf("");
    if (!package.find(packageRelationships))
        workbook::damaged("the package has no workbook part");
    const RelationshipsPart relationships =
        parseRelationships(package.read(packageRelationships), packageRelationships);
    // Only the first officeDocument relationship counts, and any later one is ignored.
    for (const Relationship& relationship : relationships.relationships) {
        if (!isRelationshipType(relationship.type, "officeDocument"))
            continue;
        MainPart main;
        main.name = followRelationship(package, "", relationship);
        main.contentType = contentTypes.typeOf(main.name);
        main.flavour = relationship.type.starts_with(ns::relStrict) ? Flavour::Strict : Flavour::Transitional;
        return main;
    }
    // Reached when the relationship list is empty or none of its types is officeDocument.
    workbook::damaged("the package has no workbook part");
}

std::string followRelationship(const ZipPackage& package, const std::string& sourcePart,
                               const Relationship& relationship) {
    const std::string relationshipsPart = relationshipsPartOf(sourcePart);
    // An external relationship is treated like an unresolvable target, so it too is reported as
    // pointing outside the package.
    const auto part = relationship.external ? std::nullopt : resolveTarget(sourcePart, relationship.target);
    if (!part)
        workbook::damaged("a relationship in '" + relationshipsPart + "' points outside the package ('" +
                          relationship.target + "')");
    const auto entry = package.find(*part);
    if (!entry)
        workbook::damaged("a relationship in '" + relationshipsPart + "' points to the missing part '" +
                          *part + "'");
    return package.partName(*entry);
}

} // namespace package
