#pragma once

#include "package/Deflate.h"
#include "workbook/AtomicFile.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Writes a package: untouched entries copied raw (compressed bytes, CRC, times and names as they were),
// changed and new parts deflated, into a temporary file that is renamed over the target. Parts are
// produced on up to two threads, one part ahead of the one being written.
namespace package {

class ZipPackage;

struct PartOutput {
    // The part's text, deflated when its turn comes; the text is freed as soon as it is deflated.
    PartOutput(std::string name, std::optional<std::size_t> replaces, std::function<std::string()> text,
               std::time_t time);
    // The part already deflated, for instance by work done ahead of the save.
    PartOutput(std::string name, std::optional<std::size_t> replaces, std::function<DeflatedPart()> produce,
               std::time_t time);

    std::string name;                    // part name; new entries are named the package's way
    std::optional<std::size_t> replaces; // the entry it replaces, or none for a new entry at the end
    std::function<DeflatedPart()> produce;
    std::time_t time = 0;
    bool stored = false; // produced as stored bytes (an entry copied as it was), not deflated
};

// helpers: build parts on helper threads as well; small packages are quicker without starting threads.
// Returns once the temporary file is written; the target is replaced when the commit completes.
[[nodiscard]] workbook::PendingCommit writePackage(const ZipPackage& original, std::vector<PartOutput> parts,
                                                   const std::string& target, bool helpers = true);

} // namespace package
