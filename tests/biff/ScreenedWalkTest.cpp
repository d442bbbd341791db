// A large worksheet's cells are screened ahead of the visit on a helper thread and on the caller's: the cells
// visited, their order and texts, and where a damaged cell stops the walk must be those of the plain walk.
#include "ScratchFiles.h"

#include "biff/SheetRecords.h"
#include "biff/Workbook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::runCommand;
using testing_support::TempDir;

const fs::path kReference = fs::path(VELTARO_SHARED_DIR) / "xls-reference";
const std::string kTools = std::string(VELTARO_TEST_DIR) + "/../tools";
const std::set<std::string> kRefused = {"51832.xls", "sheetjs-password_2002_40_xor.xls",
                                        "sheetjs-biff5-merge_cells.xls"};

// Copies row, column and text, so the results of two walks compare by value once the walk is over.
struct Visited {
    std::uint32_t row, column;
    std::string text;
    bool operator==(const Visited&) const = default;
};

// failure holds the message of the error that stopped the walk, or stays empty if the walk
// finished.
struct Walked {
    std::vector<Visited> cells;
    std::string failure;
};

// The same screen serves both walks, so both select exactly the cells whose text holds an 'e'.
bool hasE(std::string_view text) {
    return text.find('e') != std::string_view::npos;
}

// The screened walk hands the screen to forEachCellWhere; the plain walk filters inside its
// visitor. Either way, an error is caught and its message recorded, and the cells visited before
// it stay in the result for comparison.
Walked walk(workbook::Worksheet& sheet, bool screened) {
    Walked walked;
    const auto visit = [&](const workbook::Cell& cell) {
        walked.cells.push_back({cell.row(), cell.column(), std::string(cell.text())});
    };
    try {
        if (screened)
            sheet.forEachCellWhere(hasE, visit);
        else
            sheet.forEachCell([&](const workbook::Cell& cell) {
                if (hasE(cell.text()))
                    visit(cell);
            });
    } catch (const workbook::Error& error) {
        walked.failure = error.what();
    }
    return walked;
}

// The fixture is generated by a script; a failed run is reported, but the path is still returned,
// so the later open fails where it can be seen.
std::string manyCellsFixture(const TempDir& dir) {
    const auto [status, output] = runCommand("/usr/bin/python3 " + kTools + "/make_xls_fixtures.py '" +
                                             dir.path().string() + "' many-cells.xls 2>&1");
    EXPECT_EQ(status, 0) << output;
    return dir.file("many-cells.xls");
}

TEST(ScreenedWalk, VisitsWhatThePlainWalkVisits) {
    TempDir dir;
    std::vector<fs::path> books = {manyCellsFixture(dir)};
    for (const auto& entry : fs::directory_iterator(kReference))
        if (entry.path().extension() == ".xls" && !kRefused.contains(entry.path().filename().string()))
            books.push_back(entry.path());
    std::size_t largeSheets = 0;
    for (const fs::path& path : books) {
        SCOPED_TRACE(path.filename().string());
        // The workbook is opened twice so that each walk runs on its own workbook.
        const auto plain = biff::Workbook::open(path.string());
        const auto screened = biff::Workbook::open(path.string());
        for (std::size_t i = 0; i < plain->worksheetCount(); ++i) {
            std::size_t cells = 0;
            plain->worksheet(i).forEachCell([&](const workbook::Cell&) { ++cells; });
            // A sheet with more than two stretches of cells counts as large; at least two such
            // sheets are required below.
            largeSheets += cells > 2 * biff::kCellsPerStretch;
            const Walked expected = walk(plain->worksheet(i), false);
            const Walked actual = walk(screened->worksheet(i), true);
            EXPECT_EQ(actual.failure, expected.failure);
            EXPECT_TRUE(actual.cells == expected.cells) << plain->worksheet(i).name();
        }
    }
    EXPECT_GE(largeSheets, 2u); // the screened walk really ran ahead on some
}

TEST(ScreenedWalk, ADamagedCellLateInALargeSheetStopsTheWalkWhereThePlainWalkStops) {
    TempDir dir;
    std::string bytes = readFile(manyCellsFixture(dir));
    // The LABELSST record of Big!D1201 ("plain words"): row 1200, column 3; its string index made impossible.
    const std::string record("\xFD\x00\x0A\x00\xB0\x04\x03\x00", 8);
    const std::size_t at = bytes.find(record);
    ASSERT_NE(at, std::string::npos);
    // Overwrites the four bytes that start ten bytes past the matched record, two bytes after the
    // eight that were searched for.
    bytes.replace(at + 10, 4, std::string("\xFF\xFF\xFF\x00", 4));
    std::ofstream(dir.file("damaged.xls"), std::ios::binary) << bytes;

    const auto plain = biff::Workbook::open(dir.file("damaged.xls"));
    const auto screened = biff::Workbook::open(dir.file("damaged.xls"));
    const Walked expected = walk(plain->worksheet(0), false);
    const Walked actual = walk(screened->worksheet(0), true);
    // The plain walk must stop at that cell; the screened walk must then stop with the same
    // message after visiting the same cells.
    EXPECT_NE(expected.failure.find("cell D1201 uses shared string 16777215"), std::string::npos)
        << expected.failure;
    EXPECT_EQ(actual.failure, expected.failure);
    EXPECT_TRUE(actual.cells == expected.cells);
    // More than 4000 cells visited before the stop shows that the damage lies well into the sheet.
    EXPECT_GT(actual.cells.size(), 4000u);
}

} // namespace
