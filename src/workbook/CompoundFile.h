#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads the directory of an OLE2 compound file (the container of legacy .xls and of encrypted packages).
namespace workbook {

bool hasCompoundFileSignature(std::string_view bytes);

// The names of the storages and streams reachable from the root entry, or nullopt when the directory
// cannot be walked.
std::optional<std::vector<std::string>> compoundFileEntryNames(std::string_view bytes);

} // namespace workbook
