// Work the engine does on helper threads: a sheet scanned ahead of its visit, a visited sheet built and
// deflated while later ones are visited, and the caller's yield hook.
#include "TestPackage.h"

#include "workbook/Yield.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ooxml::test {
namespace {

// Rows of a link in column A (shared string 0, 1 or 2) and a number in column B; large enough for the
// helpers to take part (sheets of a few megabytes).
std::string bulkyRows(std::uint32_t rows, std::uint32_t badSharedStringRow = 0) {
    std::string data;
    for (std::uint32_t r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        const std::string index = r == badSharedStringRow ? "7" : std::to_string(r % 3);
        data += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + index + "</v></c><c r=\"B" + n +
                "\" s=\"0\"><v>" + n + ".25</v></c><c r=\"C" + n + "\" t=\"s\"><v>2</v></c></row>";
    }
    return data;
}

WorkbookFixture bulkyWorkbook(std::uint32_t badSharedStringRow = 0) {
    WorkbookFixture fixture;
    fixture.sharedStrings = sharedStringsXml({"http://one.example/", "www.two.example", "plain text"});
    fixture.sheets.push_back({"Big", worksheetXml(bulkyRows(60000, badSharedStringRow))});
    fixture.sheets.push_back({"Middle", worksheetXml(bulkyRows(15000))});
    fixture.sheets.push_back({"Small", worksheetXml(bulkyRows(20))});
    return fixture;
}

bool isLink(std::string_view text) {
    return text.starts_with("http") || text.starts_with("www.");
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

TEST(Pipeline, YieldsOnlyOnTheCallersThreadAndSavesTheSameBytesAsWithoutYields) {
    TempDir dir;
    writeFile(dir.file("in.xlsx"), bulkyWorkbook().build());
    ASSERT_TRUE(linkAndSave(dir.file("in.xlsx"), dir.file("plain.xlsx"), isLink).empty());

    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> yields{0}, elsewhere{0};
    {
        const auto workbook = Workbook::open(dir.file("in.xlsx"), [&] {
            ++yields;
            if (std::this_thread::get_id() != caller)
                ++elsewhere;
        });
        for (std::size_t i = 0; i < workbook->worksheetCount(); ++i) {
            Worksheet& sheet = workbook->worksheet(i);
            sheet.forEachCell([&](const Cell& cell) {
                if (isLink(cell.text()))
                    sheet.addHyperlink(cell, cell.text());
            });
        }
        workbook->saveAs(dir.file("yielding.xlsx"));
    }
    EXPECT_GT(yields.load(), 5);
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_EQ(readFile(dir.file("yielding.xlsx")), readFile(dir.file("plain.xlsx")));

    // Every link cell of every sheet, in cell order, with relationships numbered from 1.
    const std::pair<std::string, std::size_t> sheets[] = {{"1", 40000}, {"2", 10000}, {"3", 13}};
    for (const auto& [n, links] : sheets) {
        SCOPED_TRACE("sheet " + n);
        const std::string sheet = *readPart(dir.file("plain.xlsx"), "xl/worksheets/sheet" + n + ".xml");
        const std::string rels =
            *readPart(dir.file("plain.xlsx"), "xl/worksheets/_rels/sheet" + n + ".xml.rels");
        EXPECT_EQ(occurrences(sheet, "<hyperlink "), links);
        EXPECT_EQ(occurrences(rels, "TargetMode=\"External\""), links);
        EXPECT_NE(sheet.find("<hyperlink ref=\"A1\" r:id=\"rId1\"/><hyperlink ref=\"A3\" r:id=\"rId2\"/>"
                             "<hyperlink ref=\"A4\" r:id=\"rId3\"/>"),
                  std::string::npos);
        EXPECT_NE(rels.find("Id=\"rId" + std::to_string(links) + "\""), std::string::npos);
    }
    const auto reopened = Workbook::open(dir.file("plain.xlsx"));
    EXPECT_EQ(cellTexts(reopened->worksheet(2)),
              cellTexts(Workbook::open(dir.file("in.xlsx"))->worksheet(2)));
}

TEST(Pipeline, LinksAddedAfterASheetWasBuiltAheadAreWrittenToo) {
    TempDir dir;
    writeFile(dir.file("in.xlsx"), bulkyWorkbook().build());
    const auto workbook = Workbook::open(dir.file("in.xlsx"));
    Worksheet& big = workbook->worksheet(0);
    auto linkColumn = [&](std::uint32_t column) {
        big.forEachCell([&](const Cell& cell) {
            if (cell.column() == column && cell.row() % 1000 == 1)
                big.addHyperlink(cell, "http://row.example/" + std::to_string(cell.row()));
        });
    };
    linkColumn(2); // done and handed to a helper ...
    linkColumn(1); // ... then changed by a later visit
    workbook->saveAs(dir.file("out.xlsx"));

    const std::string sheet = *readPart(dir.file("out.xlsx"), "xl/worksheets/sheet1.xml");
    EXPECT_EQ(occurrences(sheet, "<hyperlink "), 120u);
    EXPECT_NE(
        sheet.find("<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/><hyperlink ref=\"B1\" r:id=\"rId2\" "
                   "display=\"http://row.example/1\"/><hyperlink ref=\"A1001\" r:id=\"rId3\"/>"),
        std::string::npos)
        << "links in cell order, whichever visit added them";
    EXPECT_NE(sheet.find("<c r=\"B1001\" s=\"1\">"), std::string::npos) << "a linked number cell is styled";
    const std::string rels = *readPart(dir.file("out.xlsx"), "xl/worksheets/_rels/sheet1.xml.rels");
    EXPECT_NE(rels.find("Id=\"rId4\" Type=\"" + std::string(kRelNs) +
                        "/hyperlink\" Target=\"http://row.example/1001\""),
              std::string::npos);
}

TEST(Pipeline, ASheetScannedAheadStillRefusesAMissingSharedString) {
    TempDir dir;
    writeFile(dir.file("in.xlsx"), bulkyWorkbook(45000).build());
    const std::string expected = "The workbook is damaged: on worksheet 'Big', cell A45000 refers to shared "
                                 "string 7, but the table holds 3";
    const auto workbook = Workbook::open(dir.file("in.xlsx"));
    int visited = 0;
    try {
        workbook->worksheet(0).forEachCell([&](const Cell&) { ++visited; });
        ADD_FAILURE() << "visited";
    } catch (const Error& error) {
        EXPECT_EQ(error.what(), expected);
    }
    EXPECT_EQ(visited, 0) << "no cell is handed out before the check";
    try {
        workbook->saveAs(dir.file("out.xlsx"));
        ADD_FAILURE() << "saved";
    } catch (const Error& error) {
        EXPECT_EQ(error.what(), expected);
    }
}

// Also when the quick reader gives up at once (at the comment) and stops the inflating: expat's own
// reading from the start finds the damage.
TEST(Pipeline, SharedStringsReadInPiecesReportADamagedEntryAsSuch) {
    for (const bool comment : {false, true}) {
        SCOPED_TRACE(comment ? "with a comment" : "plain");
        WorkbookFixture fixture;
        std::vector<std::string> strings;
        for (int i = 0; i < 60000; ++i)
            strings.push_back("text number " + std::to_string(i));
        fixture.sharedStrings = sharedStringsXml(strings);
        if (comment)
            fixture.sharedStrings->insert(fixture.sharedStrings->find("<sst"), "<!-- made by a tool -->");
        fixture.sheets.push_back({"S", worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
        std::string bytes = fixture.build();
        // The same length, a different CRC: the stored CRC of the strings no longer matches their bytes.
        TempDir dir;
        writeFile(dir.file("good.xlsx"), bytes);
        for (const StoredEntry& entry : storedEntries(dir.file("good.xlsx"))) {
            if (entry.name != "xl/sharedStrings.xml")
                continue;
            const std::string crc(reinterpret_cast<const char*>(&entry.crc), 4);
            std::string wrong = crc;
            wrong[0] = static_cast<char>(wrong[0] ^ 0x55);
            // Only where the local and the central headers keep it.
            for (auto at = bytes.find(crc); at != std::string::npos; at = bytes.find(crc, at + 4))
                if ((at >= 14 && bytes.compare(at - 14, 4, "PK\x03\x04") == 0) ||
                    (at >= 16 && bytes.compare(at - 16, 4, "PK\x01\x02") == 0))
                    bytes.replace(at, 4, wrong);
        }
        writeFile(dir.file("bad.xlsx"), bytes);
        try {
            Workbook::open(dir.file("bad.xlsx"));
            ADD_FAILURE() << "opened";
        } catch (const Error& error) {
            EXPECT_STREQ(
                error.what(),
                "The workbook is damaged: the part 'xl/sharedStrings.xml' cannot be inflated (CRC error)");
        }
        EXPECT_NO_THROW(Workbook::open(dir.file("good.xlsx")));
    }
}

// The save lets the shared strings go; a visit after it reads them again.
TEST(Pipeline, ASheetVisitedAfterTheSaveStillShowsItsSharedStrings) {
    TempDir dir;
    WorkbookFixture fixture;
    fixture.sharedStrings = sharedStringsXml({"http://one.example/", "plain text"});
    fixture.sheets.push_back({"Sheet1", worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                                     "<c r=\"B1\" t=\"s\"><v>1</v></c></row>")});
    writeFile(dir.file("in.xlsx"), fixture.build());
    const auto workbook = Workbook::open(dir.file("in.xlsx"));
    Worksheet& sheet = workbook->worksheet(0);
    const std::vector<std::string> before = cellTexts(sheet);
    ASSERT_EQ(before, (std::vector<std::string>{"A1=http://one.example/", "B1=plain text"}));
    workbook->saveAs(dir.file("first.xlsx"));
    EXPECT_EQ(cellTexts(sheet), before);
    sheet.forEachCell([&](const Cell& cell) {
        if (cell.column() == 1)
            sheet.addHyperlink(cell, cell.text());
    });
    workbook->saveAs(dir.file("second.xlsx"));
    EXPECT_NE(readPart(dir.file("second.xlsx"), "xl/worksheets/sheet1.xml")->find("<hyperlink ref=\"A1\""),
              std::string::npos);
}

} // namespace
} // namespace ooxml::test
