// Excel's limits: refused adds fail with a clear description, once per worksheet for sheet-wide limits,
// and every cell left without its link is counted.
#include "TestPackage.h"

#include <gtest/gtest.h>

namespace ooxml::test {
namespace {

struct AddOutcome {
    std::vector<std::string> failures;
    std::size_t linked = 0;
    std::size_t unlinked = 0;
    std::string reason;
};

std::string inlineRow(std::uint32_t row, const std::string& text) {
    return "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) +
           "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>";
}

std::vector<AddOutcome> linkEverything(const WorkbookFixture& fixture, const std::string& output) {
    TempDir dir;
    writeFile(dir.file("in.xlsx"), fixture.build());
    const auto workbook = Workbook::open(dir.file("in.xlsx"));
    std::vector<AddOutcome> outcomes;
    for (std::size_t i = 0; i < workbook->worksheetCount(); ++i) {
        Worksheet& sheet = workbook->worksheet(i);
        AddOutcome outcome;
        sheet.forEachCell([&](const Cell& cell) {
            try {
                sheet.addHyperlink(cell, cell.text());
            } catch (const Error& error) {
                outcome.failures.emplace_back(error.what());
            }
        });
        outcome.linked = sheet.linkCounts().linked;
        outcome.unlinked = sheet.linkCounts().unlinked;
        outcome.reason = sheet.linkCounts().unlinkedReason;
        outcomes.push_back(outcome);
    }
    workbook->saveAs(output);
    return outcomes;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(Limits, CellLevelRefusalsFailEachAddAndAreCounted) {
    WorkbookFixture fixture;
    fixture.sheets.push_back({"Mixed", worksheetXml(inlineRow(1, "http://x/" + std::string(2070, 'a')) +
                                                    inlineRow(2, "http://ok.example/") +
                                                    inlineRow(3, "http://b\xC3\xBC"
                                                                 "cher.de/") +
                                                    inlineRow(4, "http://x/" + std::string(2080, 'a')))});
    TempDir dir;
    const auto outcomes = linkEverything(fixture, dir.file("out.xlsx"));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].failures.size(), 2u);
    EXPECT_EQ(outcomes[0].linked, 2u);
    EXPECT_EQ(outcomes[0].unlinked, 2u);
    EXPECT_NE(outcomes[0].reason.find("2,079"), std::string::npos) << outcomes[0].reason;
    EXPECT_NE(outcomes[0].reason.find("non-ASCII"), std::string::npos) << outcomes[0].reason;
    EXPECT_EQ(count(*readPart(dir.file("out.xlsx"), "xl/worksheets/sheet1.xml"), "<hyperlink "), 2u);
}

TEST(Limits, ProtectedWorksheetRefusesOnceUnlessHyperlinksAreAllowed) {
    const std::string rows =
        inlineRow(1, "http://a.example/") + inlineRow(2, "http://b.example/") + inlineRow(3, "www.c.example");
    WorkbookFixture fixture;
    fixture.sheets.push_back(
        {"Locked", worksheetXml(rows, "<sheetProtection sheet=\"1\" objects=\"1\" scenarios=\"1\"/>")});
    fixture.sheets.push_back(
        {"Allowed", worksheetXml(rows, "<sheetProtection sheet=\"1\" insertHyperlinks=\"0\"/>")});
    fixture.sheets.push_back({"Unlocked", worksheetXml(rows, "<sheetProtection sheet=\"0\"/>")});
    TempDir dir;
    const auto outcomes = linkEverything(fixture, dir.file("out.xlsx"));
    ASSERT_EQ(outcomes.size(), 3u);
    ASSERT_EQ(outcomes[0].failures.size(), 1u);
    EXPECT_NE(outcomes[0].failures[0].find("'Locked'"), std::string::npos);
    EXPECT_NE(outcomes[0].failures[0].find("protected"), std::string::npos);
    EXPECT_EQ(outcomes[0].linked, 0u);
    EXPECT_EQ(outcomes[0].unlinked, 3u);
    EXPECT_NE(outcomes[0].reason.find("protected"), std::string::npos);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_TRUE(outcomes[i].failures.empty());
        EXPECT_EQ(outcomes[i].linked, 3u);
        EXPECT_EQ(outcomes[i].unlinked, 0u);
        EXPECT_TRUE(outcomes[i].reason.empty());
    }
    EXPECT_EQ(count(*readPart(dir.file("out.xlsx"), "xl/worksheets/sheet1.xml"), "<hyperlink"), 0u);
}

TEST(Limits, AtMost65530HyperlinksPerWorksheetCountingExistingOnesAndRangesAsOne) {
    // 2 existing links (one a range) + 65,530 candidate cells: 65,528 fit, the first refused add fails
    // and the last one is dropped without another failure.
    std::string rows;
    rows.reserve(65530 * 60);
    for (std::uint32_t row = 1; row <= 65530; ++row)
        rows += inlineRow(row, "http://h.example/" + std::to_string(row));
    WorkbookFixture fixture;
    fixture.sheets.push_back(
        {"Big", worksheetXml(rows, "<hyperlinks><hyperlink ref=\"C1:C9\" location=\"A1\"/>"
                                   "<hyperlink ref=\"D1\" location=\"A1\"/></hyperlinks>")});
    fixture.sheets.push_back({"Small", worksheetXml(inlineRow(1, "http://s.example/"))});
    TempDir dir;
    const auto outcomes = linkEverything(fixture, dir.file("out.xlsx"));
    ASSERT_EQ(outcomes.size(), 2u);
    ASSERT_EQ(outcomes[0].failures.size(), 1u);
    EXPECT_NE(outcomes[0].failures[0].find("'Big'"), std::string::npos);
    EXPECT_NE(outcomes[0].failures[0].find("65,530"), std::string::npos);
    EXPECT_EQ(outcomes[0].linked, 65528u);
    EXPECT_EQ(outcomes[0].unlinked, 2u);
    EXPECT_NE(outcomes[0].reason.find("65,530"), std::string::npos);
    EXPECT_TRUE(outcomes[1].failures.empty());
    EXPECT_EQ(outcomes[1].linked, 1u);
    EXPECT_EQ(count(*readPart(dir.file("out.xlsx"), "xl/worksheets/sheet1.xml"), "<hyperlink "), 65530u);
    EXPECT_EQ(count(*readPart(dir.file("out.xlsx"), "xl/worksheets/_rels/sheet1.xml.rels"), "<Relationship "),
              65528u);
}

} // namespace
} // namespace ooxml::test
