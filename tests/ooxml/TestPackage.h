#pragma once

#include "ScratchFiles.h"
#include "ooxml/Workbook.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Builds small workbooks for the tests and reads back what the engine wrote.
namespace ooxml::test {

struct TestPart {
    std::string name;
    std::string content;
    bool stored = false; // kept uncompressed, so tests can damage its bytes in place
};

// A zip archive of the parts, in order, deflated.
std::string zipBytes(const std::vector<TestPart>& parts);
// The archive with every local header unlike its central directory entry, as some writers leave them:
// sizes and CRC zero under the data-descriptor flag, the name in capitals.
std::string withLocalHeadersUnlikeCentral(std::string zip);
// The archive with a small extra field in every local header (not in the central directory).
std::string withLocalExtraFields(const std::string& zip);
// The archive with the local header of one entry changed by edit, which gets the archive and the header's
// offset in it; the central directory stays as it was.
std::string withLocalHeaderEdited(std::string zip, std::size_t entry,
                                  const std::function<void(std::string& zip, std::size_t header)>& edit);

inline constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string replaceAll(std::string text, const std::string& from, const std::string& to);
// Every entry name with backslashes for slashes, as some older tools write them (for editParts).
void withBackslashNames(std::vector<TestPart>& parts);

// A minimal compound file (OLE2) whose root holds streams with these names.
std::string compoundFile(const std::vector<std::string>& streamNames);

// A worksheet part holding sheetData and then tail (elements after sheetData).
std::string worksheetXml(const std::string& sheetData, const std::string& tail = "",
                         const std::string& rootAttributes = std::string("xmlns=\"") + kMainNs +
                                                             "\" xmlns:r=\"" + kRelNs + "\"");
// An <sst> of plain strings.
std::string sharedStringsXml(const std::vector<std::string>& strings);

struct WorkbookFixture {
    std::vector<std::pair<std::string, std::string>> sheets; // name, worksheet part
    std::optional<std::string> sharedStrings;
    std::optional<std::string> styles = std::string();     // empty: Excel's default part; nullopt: none
    std::map<std::size_t, std::string> sheetRelationships; // sheet index -> its .rels part
    std::map<std::size_t, std::string> sheetIdMarkup;      // sheet index -> markup in place of r:id="rIdN"
    std::vector<TestPart> extraParts;
    bool relsDefault = true; // [Content_Types].xml has Default Extension="rels"
    std::string mainContentType =
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    std::function<void(std::vector<TestPart>&)> editParts; // applied to all parts just before zipping
    std::string build() const;
};

using testing_support::readFile;
using testing_support::runCommand;
using testing_support::TempDir;
using testing_support::writeFile;

// One entry of a zip file as stored.
struct StoredEntry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint16_t method = 0;
    std::time_t time = 0;
    std::string compressed;
};
std::vector<StoredEntry> storedEntries(const std::string& zipPath);
// The inflated part, or nullopt when the zip has no such entry.
std::optional<std::string> readPart(const std::string& zipPath, const std::string& name);

// Opens the workbook at path, adds a link to every cell whose text passes want (address = the text),
// saves to output and returns the descriptions of refused adds.
std::vector<std::string> linkAndSave(const std::string& path, const std::string& output,
                                     const std::function<bool(std::string_view)>& want);

// Texts of all cells of a worksheet, "A1=text" per cell, in visit order.
std::vector<std::string> cellTexts(ooxml::Worksheet& sheet);

} // namespace ooxml::test
