#pragma once

#include "package/PackageNames.h"

#include <string>

namespace package {

class ContentTypes;
class ZipPackage;
struct Relationship;

// The main part of an Office Open XML package (the workbook part of a workbook), which the package's
// officeDocument relationship names.
struct MainPart {
    std::string name;
    std::string contentType;
    Flavour flavour = Flavour::Transitional;
};

// Throws DamagedError when the package has no relationships or they name no main part that it holds.
MainPart findMainPart(const ZipPackage& package, const ContentTypes& contentTypes);

// The part a relationship of sourcePart ("" for the package) points to; throws DamagedError when it
// points outside the package or to a part the package does not hold.
std::string followRelationship(const ZipPackage& package, const std::string& sourcePart,
                               const Relationship& relationship);

} // namespace package
