#pragma once

#include "ooxml/CellReference.h"
#include "xml/Splice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace package {
class ZipPackage;
}

// One streaming pass over a worksheet part: compact records of its cells, and the facts that come
// after the cells in the XML (existing hyperlinks, protection, where <hyperlinks> belongs).
namespace ooxml {

enum class CellKind : std::uint8_t {
    Empty,
    Shared,  // value = shared-string index
    String,  // inline string or formula string result, in the text store
    Literal, // error value or ISO date, shown as stored
    Number,  // stored text of the number
    True,
    False,
};

// Parts are at most 1 GiB, so 32 bits hold every offset; a sheet of a million cells keeps a million.
struct CellRecord {
    std::uint32_t formatOffset = 0; // where the s value, or a new s attribute, goes in the part
    std::uint32_t value = 0;        // shared-string index, or offset into the text store
    std::uint32_t valueLength = 0;
    std::uint32_t formatRemoved = 0; // length of the s value there
    std::uint32_t row = 0;
    std::uint32_t format = 0; // cell format (s)
    std::uint16_t column = 0;
    CellKind kind = CellKind::Empty;
    bool plainString = false;            // a string value that is not a formula result
    bool formatAttributeMissing = false; // the cell has no s attribute yet
};

struct CellRecords {
    std::uint64_t partSize = 0;            // of the inflated worksheet, read in pieces and not kept
    std::string texts;                     // text store of non-shared values
    std::vector<CellRecord> cells;         // in the part's order
    bool inCellOrder = true;               // the part lists its cells row by row, left to right
    std::uint64_t sharedStringsNeeded = 0; // the highest shared-string index used, plus one
};

// Row by row, left to right.
bool cellOrder(const CellRecord& a, const CellRecord& b);

using NamespaceScope = std::vector<std::pair<std::string, std::string>>; // prefix, uri; outermost first

struct SheetFacts {
    bool utf8 = true;
    std::string rootPrefix; // "x:" or empty
    NamespaceScope rootScope;
    xml::ElementSpan hyperlinks; // the existing <hyperlinks>, if any
    NamespaceScope hyperlinksScope;
    std::uint64_t newHyperlinksOffset = 0; // where a new <hyperlinks> goes
    std::vector<CellRange> existingHyperlinks;
    bool refusesHyperlinks = false; // protected without allowing hyperlinks to be inserted
};

// Throws Error when the part is malformed. Needs no shared strings, so it may run before they are read;
// checkSharedStrings then refuses cells that refer to strings the table lacks.
void scanWorksheet(const package::ZipPackage& package, std::size_t entry, const std::string& partName,
                   const std::string& sheetName, CellRecords& records, SheetFacts& facts);
void checkSharedStrings(const CellRecords& records, std::size_t tableSize, const std::string& sheetName);

} // namespace ooxml
