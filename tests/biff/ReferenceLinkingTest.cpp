// Links on every text cell of every Excel-made .xls workbook, far more than the link rules would find there:
// each result differs from its workbook only where the links require it (our record-level comparer, which
// also checks every moved offset, the link look and the XF checksum) and xlrd reads every link.
#include "TestPackage.h"

#include "biff/Workbook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
using ooxml::test::runCommand;
using ooxml::test::TempDir;

const fs::path kReference = fs::path(VELTARO_SHARED_DIR) / "xls-reference";
const std::string kTools = std::string(VELTARO_TEST_DIR) + "/../tools";
// The same three files the refusal test in ReferenceReadingTest expects to be refused on open;
// they are skipped here because opening them throws.
const std::set<std::string> kRefused = {"51832.xls", "sheetjs-password_2002_40_xor.xls",
                                        "sheetjs-biff5-merge_cells.xls"};

// Writes the column in bijective base 26 before the row as given: column 28 gives (27 % 26) = 1,
// so 'B', then c = 27 / 26 = 1 gives 'A', so "AB". Column 0 gives no letters at all.
std::string cellName(std::uint32_t row, std::uint32_t column) {
    std::string letters;
    for (std::uint32_t c = column; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row);
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

TEST(ReferenceLinking, EveryTextCellLinkedDiffersOnlyWhereLinksRequireIt) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    std::string expected = "{";
    std::size_t files = 0, links = 0;
    for (const auto& entry : fs::directory_iterator(kReference)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".xls" || kRefused.contains(name))
            continue;
        SCOPED_TRACE(name);
        const auto book = biff::Workbook::open(entry.path().string());
        std::string listed;
        for (std::size_t i = 0; i < book->worksheetCount(); ++i) {
            workbook::Worksheet& sheet = book->worksheet(i);
            sheet.forEachCell([&](const workbook::Cell& cell) {
                if (cell.text().empty())
                    return;
                const std::string address =
                    "http://x.example/" + std::to_string(i) + "/" + cellName(cell.row(), cell.column());
                // The linked count is compared before and after, so a cell enters the expected
                // list only if the sheet really added a link; a call that neither throws nor links
                // adds nothing.
                const std::size_t before = sheet.linkCounts().linked;
                try {
                    sheet.addHyperlink(cell, address);
                } catch (const workbook::Error&) {
                    return; // a protected worksheet
                }
                // Each entry is [sheet, cell, address, null, true], comma-joined into one JSON
                // array per workbook.
                if (sheet.linkCounts().linked > before)
                    listed += std::string(listed.empty() ? "" : ",") + "[" + jsonString(sheet.name()) + "," +
                              jsonString(cellName(cell.row(), cell.column())) + "," + jsonString(address) +
                              ",null,true]";
            });
            links += sheet.linkCounts().linked;
        }
        // Each result is saved under its reference's file name, so the comparer and the link
        // checker can pair the two files by name.
        book->saveAs((dir.path() / "out" / name).string());
        // The files counter both decides the leading comma and counts the workbooks, building one
        // JSON object keyed by file name.
        expected += std::string(files++ ? "," : "") + jsonString(name) + ":[" + listed + "]";

        // Reference first, result second; stderr is merged into the report so that a nonzero
        // status comes with its explanation.
        const auto [status, report] =
            runCommand("/usr/bin/python3 " + kTools + "/compare_xls.py '" + entry.path().string() + "' '" +
                       (dir.path() / "out" / name).string() + "' 2>&1");
        EXPECT_EQ(status, 0) << report;
    }
    // The object's closing brace is added only here, as the file is written.
    std::ofstream(dir.file("expected.json")) << expected << "}";
    // A lower bound, so a walk that linked almost nothing cannot pass.
    EXPECT_GT(links, 20000u);
    const auto [status, report] =
        runCommand("/usr/bin/python3 " + kTools + "/check_xls_links.py " + dir.file("expected.json") + " '" +
                   kReference.string() + "' " + (dir.path() / "out").string() + " 2>&1");
    EXPECT_EQ(status, 0) << report;
}

} // namespace
