// Every workbook Excel saved in the shared reference folder opens, walks, takes links and saves with
// its untouched entries byte-identical.
#include "TestPackage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace ooxml::test {
namespace {

const std::filesystem::path kReferenceDir = std::filesystem::path(VELTARO_SHARED_DIR) / "excel-reference";

// Counts text as a link when it holds any of the four markers, so a path such as C:\data or any
// text containing @ qualifies too.
bool looksLikeLink(std::string_view text) {
    return text.find("http://") != std::string_view::npos || text.find("www.") != std::string_view::npos ||
           text.find(":\\") != std::string_view::npos || text.find('@') != std::string_view::npos;
}

// Takes only .xlsx and .xlsm files lying directly in the folder. Sorting fixes the order, so a
// failure names the same workbook on each run.
std::vector<std::filesystem::path> referenceWorkbooks() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(kReferenceDir))
        if (entry.path().extension() == ".xlsx" || entry.path().extension() == ".xlsm")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ReferenceWorkbooks, OpenWalkLinkAndSaveKeepingUntouchedEntries) {
    const auto files = referenceWorkbooks();
    // An empty or thinned-out folder fails here instead of passing with nothing checked.
    ASSERT_GT(files.size(), 400u);
    TempDir dir;
    std::size_t linked = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::unique_ptr<Workbook> workbook;
        ASSERT_NO_THROW(workbook = Workbook::open(path.string()));
        std::set<std::string> changedSheets;
        for (std::size_t i = 0; i < workbook->worksheetCount(); ++i) {
            Worksheet& sheet = workbook->worksheet(i);
            sheet.forEachCell([&](const Cell& cell) {
                if (looksLikeLink(cell.text())) {
                    // A failed assertion leaves only the lambda, so the walk goes on with the next
                    // cell.
                    ASSERT_NO_THROW(sheet.addHyperlink(cell, cell.text()));
                }
            });
            linked += sheet.linkCounts().linked;
        }
        const std::string output = dir.file(path.filename().string());
        ASSERT_NO_THROW(workbook->saveAs(output));

        const auto before = storedEntries(path.string());
        const auto after = storedEntries(output);
        // Entries are compared by index, so the original entries must keep their positions and any
        // new ones come after them.
        ASSERT_GE(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            ASSERT_EQ(before[i].name, after[i].name);
            // These are the parts that adding links may rewrite. Every other entry must keep its
            // CRC, raw compressed bytes and time.
            const bool mayChange = before[i].name == "[Content_Types].xml" ||
                                   before[i].name.ends_with("styles.xml") ||
                                   before[i].name.starts_with("xl/worksheets/") ||
                                   before[i].name == "xl/_rels/workbook.xml.rels";
            if (!mayChange) {
                EXPECT_EQ(before[i].crc, after[i].crc) << before[i].name;
                EXPECT_TRUE(before[i].compressed == after[i].compressed) << before[i].name;
                EXPECT_EQ(before[i].time, after[i].time) << before[i].name;
            }
        }
        // The output opens and walks again.
        std::unique_ptr<Workbook> reopened;
        ASSERT_NO_THROW(reopened = Workbook::open(output));
        for (std::size_t i = 0; i < reopened->worksheetCount(); ++i)
            ASSERT_NO_THROW(cellTexts(reopened->worksheet(i)));
    }
    // The folder as a whole must yield at least one link, or the linking step went untested.
    EXPECT_GT(linked, 0u);
}

} // namespace
} // namespace ooxml::test
