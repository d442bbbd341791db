#pragma once

#include <optional>
#include <string>
#include <string_view>

// Part names inside the package (zip entry names, without a leading '/').
namespace package {

std::string_view folderOf(std::string_view partName);       // "xl/worksheets/" for "xl/worksheets/sheet1.xml"
std::string relationshipsPartOf(std::string_view partName); // "" gives the package's "_rels/.rels"
// The part a relationship Target names, or nullopt when it points outside the package.
std::optional<std::string> resolveTarget(std::string_view sourcePart, std::string_view target);
// A Target that names toPart from a relationship of fromPart.
std::string targetFrom(std::string_view fromPart, std::string_view toPart);

} // namespace package
