#pragma once

#include "workbook/CellRange.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A sheet substream: the facts the links need, and its cells in visiting order.
namespace biff {

struct SheetFacts {
    std::uint16_t type = 0;           // BOF dt: 0x10 worksheet or dialog sheet, 0x20 chart, 0x40 macro
    bool dialog = false;              // a dialog sheet (WsBool fDialog)
    std::size_t eof = 0;              // offset of the substream's EOF record
    std::size_t end = 0;              // just past it
    std::optional<std::size_t> index; // offset of its INDEX record
    bool refusesHyperlinks = false;   // protected, and inserting hyperlinks is not allowed
    std::vector<workbook::CellRange> existingLinks;
    std::size_t linksGoAt = 0; // where new HLINK records are inserted
    bool cellsInOrder = true;  // cell records come row by row, left to right
    // Where the stretches of about kCellsPerStretch cells begin, among the sheet's own records; the last
    // one ends at eof.
    std::vector<std::size_t> stretches;
};

inline constexpr std::size_t kCellsPerStretch = 4096;

// Walks the substream of the sheet that starts at bof, nested substreams (embedded charts) included.
SheetFacts scanSheet(std::string_view stream, std::size_t bof, const std::string& name);

enum class CellKind : std::uint8_t { SharedString, Text, Number, Boolean, Error, EmptyText };

// One cell of the sheet's cell table, as read from its record.
struct SheetCell {
    std::uint16_t row = 0;    // 0-based, as stored
    std::uint16_t column = 0; // 0-based
    std::uint16_t format = 0; // ixfe: the cell's XF
    std::size_t formatAt = 0; // where ixfe sits in the stream
    CellKind kind = CellKind::EmptyText;
    std::uint32_t sharedString = 0; // SharedString
    double number = 0;              // Number
    std::uint8_t code = 0;          // Boolean (0 or 1) or Error (the error code)
    std::string text;               // Text: LABEL, RSTRING, or a formula's STRING result
};

// Where a cell is: its record, and its slot in a MULRK.
struct CellPlace {
    std::uint16_t row;
    std::uint16_t column;
    std::uint32_t slot;
    std::size_t record;
};

// Visits every cell that has a value, row by row, left to right (blanks have none).
void forEachCell(std::string_view stream, std::size_t bof, const std::string& name, const SheetFacts& facts,
                 const std::function<void(const SheetCell&)>& visit);
// Visits the cells of stretch index of a sheet whose cells are in order (scanned by scanSheet).
void forEachCellOfStretch(std::string_view stream, const SheetFacts& facts, std::size_t index,
                          const std::function<void(const SheetCell&, const CellPlace&)>& visit);
// Reads the cell again from where it was visited.
void readCellAt(std::string_view stream, const CellPlace& place, SheetCell& cell);

} // namespace biff
