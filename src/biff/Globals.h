#pragma once

#include "biff/Records.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the workbook globals substream says that the engine needs: fonts, formats and styles for the
// link look, the sheets and where their substreams start, the shared strings and their index.
namespace biff {

struct SheetEntry {
    std::string name;
    std::size_t record = 0; // offset of its BOUNDSHEET8 record (lbPlyPos is the body's first field)
    std::uint32_t bof = 0;  // lbPlyPos: where its substream starts
};

struct Globals {
    std::size_t end = 0; // just past the globals' EOF
    std::vector<Record> fonts;
    std::vector<Record> xfs;
    std::map<std::uint16_t, std::string> formats;  // FORMAT records: number format codes by ifmt
    std::optional<std::uint16_t> hyperlinkStyleXf; // the XF of the built-in "Hyperlink" style
    std::size_t afterLastStyle = 0;                // just past the last STYLE or STYLEEXT record
    bool hasStyleExt = false;
    std::optional<Record> xfCrc;
    std::vector<SheetEntry> sheets;
    std::vector<std::string_view> sharedStrings; // the SST body and its CONTINUE bodies
    std::optional<Record> extSst;
};

// Reads the globals at the start of the stream. Throws Error for what the engine refuses: another
// BIFF version, an encrypted workbook, a workspace, a damaged substream.
Globals readGlobals(std::string_view stream);

} // namespace biff
