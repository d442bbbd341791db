// Links stripped from Excel's own hyperlink workbooks are put back by the engine exactly as Excel wrote
// them: the same hyperlinks, relationship targets and cell formats.
#include "TestPackage.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace ooxml::test {
namespace {

const std::string kReferenceDir = std::string(VELTARO_SHARED_DIR) + "/excel-reference";
const std::string kScript = std::string(VELTARO_TEST_DIR) + "/excel_links.py";

TEST(ExcelReferenceLinks, EngineWritesWhatExcelWrote) {
    TempDir dir;
    const auto [stripStatus, listing] =
        runCommand("/usr/bin/python3 " + kScript + " strip " + kReferenceDir + " " + dir.path().string());
    ASSERT_EQ(stripStatus, 0) << listing;

    // file -> cells to link ("A1")
    std::map<std::string, std::set<std::string>> cells;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const auto tab1 = line.find('\t');
        const auto tab2 = line.rfind('\t');
        cells[line.substr(0, tab1)].insert(line.substr(tab2 + 1));
    }
    ASSERT_GE(cells.size(), 4u); // hyperlink28, 31, 47 and 49 link their own text with the Hyperlink style

    for (const auto& [file, refs] : cells) {
        SCOPED_TRACE(file);
        const auto workbook = Workbook::open(dir.file(file));
        std::size_t linked = 0;
        for (std::size_t i = 0; i < workbook->worksheetCount(); ++i) {
            Worksheet& sheet = workbook->worksheet(i);
            sheet.forEachCell([&](const Cell& cell) {
                std::string ref;
                for (std::uint32_t c = cell.column(); c > 0; c = (c - 1) / 26)
                    ref.insert(ref.begin(), static_cast<char>('A' + (c - 1) % 26));
                if (refs.contains(ref + std::to_string(cell.row()))) {
                    sheet.addHyperlink(cell, cell.text());
                    ++linked;
                }
            });
        }
        EXPECT_EQ(linked, refs.size());
        workbook->saveAs(dir.file(file.substr(0, file.size() - 5) + ".out.xlsx"));
    }
    const auto [compareStatus, report] =
        runCommand("/usr/bin/python3 " + kScript + " compare " + kReferenceDir + " " + dir.path().string());
    EXPECT_EQ(compareStatus, 0) << report;
    ASSERT_TRUE(report.starts_with("ok ")) << report;
    EXPECT_GE(std::stoul(report.substr(3)), 4u) << "links compared";
}

} // namespace
} // namespace ooxml::test
