#pragma once

#include "ooxml/Deflate.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Writes a package: untouched entries copied raw (compressed bytes, CRC, times and names as they were),
// changed and new parts deflated, into a temporary file that is renamed over the target. Parts are
// produced on up to two threads, one part ahead of the one being written.
namespace ooxml {

class ZipPackage;

struct PartOutput {
    std::string name;                     // zip entry name
    std::optional<std::size_t> replaces;  // the entry it replaces, or none for a new entry at the end
    std::function<std::string()> produce; // called while libzip writes the entry; the text is freed after
    std::time_t time = 0;
    // Used instead of produce when set: the part already deflated.
    std::function<DeflatedPart()> produceDeflated;
};

void writePackage(const ZipPackage& original, std::vector<PartOutput> parts, const std::string& target);

} // namespace ooxml
