// The link rules as a user meets them: the batch converter on a real workbook, the result read by openpyxl
// and by LibreOffice after LibreOffice has saved it again.
#include "TestPackage.h"

#include "convert/BatchConverter.h"
#include "convert/NativeSpreadsheet.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using ooxml::test::kRelNs;
using ooxml::test::runCommand;
using ooxml::test::TempDir;

const std::string kChecker = std::string(VELTARO_TEST_DIR) + "/../tools/check_links.py";

std::string inlineCell(const std::string& reference, const std::string& text) {
    return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

TEST(LinkRulesEndToEnd, EachCellGetsTheAddressItsFirstRuleGivesAndExistingLinksStay) {
    // Each row: the cell text, and the target its link has after the run (the check table below).
    ooxml::test::WorkbookFixture fixture;
    std::string rows = "<row r=\"1\">" + inlineCell("A1", "www.example.com") +
                       inlineCell("B1", "www.shop.example") + "</row>" + "<row r=\"2\">" +
                       inlineCell("A2", "see www.example.com") +
                       inlineCell("B2", "http://in-range.example/") + "</row>" + "<row r=\"3\">" +
                       inlineCell("A3", "www.info@example.com") + "</row>" + "<row r=\"4\">" +
                       inlineCell("A4", "C:\\Links\\http-notes.txt http://x") + "</row>";
    // Secure addresses and "mailto:" texts, and their near misses, which stay plain.
    const char* const secureAndMail[] = {"https://example.com/report",       "https://www.example.com/docs",
                                         "read https://example.com/a today", "mailto:sales@example.com",
                                         "mailto:info@www.example.com",      "HTTPS://EXAMPLE.COM",
                                         "Mailto:sales@example.com",         "mailto: sales@example.com"};
    int row = 5;
    for (const char* text : secureAndMail) {
        const std::string r = std::to_string(row++);
        rows += "<row r=\"" + r + "\">" + inlineCell("A" + r, text) + "</row>";
    }
    fixture.sheets.push_back(
        {"Rules", ooxml::test::worksheetXml(rows, "<hyperlinks><hyperlink ref=\"B1\" r:id=\"rId1\"/>"
                                                  "<hyperlink ref=\"B2:B3\" r:id=\"rId2\"/></hyperlinks>")});
    fixture.sheetRelationships[0] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
        std::string(kRelNs) +
        "/hyperlink\" Target=\"http://shop.example/catalogue/page\" TargetMode=\"External\"/>"
        "<Relationship Id=\"rId2\" Type=\"" +
        std::string(kRelNs) + "/hyperlink\" Target=\"http://range.example/\" TargetMode=\"External\"/>" +
        "</Relationships>";
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "out");
    ooxml::test::writeFile(dir.file("rules.xlsx"), fixture.build());

    convert::NativeSpreadsheetFactory engine;
    convert::BatchConverter converter(engine);
    const convert::BatchResult result =
        converter.convert(dir.file("rules.xlsx"), (dir.path() / "out" / "rules.xlsx").string());
    ASSERT_EQ(result.status, convert::BatchStatus::Converted) << result.line();
    EXPECT_NE(result.line().find(": 9 links added, 1 cell already linked"), std::string::npos)
        << result.line();

    // The path holds "http://", so the first rule links it with the whole text; the drive path makes that
    // a file link either way. Existing links keep their targets; nothing of their range changes.
    const std::string linksOnText = R"(
            ["Rules", "A1", "http://www.example.com", null, true],
            ["Rules", "A2", "see%20www.example.com", null, true],
            ["Rules", "A3", "mailto:www.info@example.com", null, true],
            ["Rules", "A4", "file:///C:\\Links\\http-notes.txt%20http://x", null, true],
            ["Rules", "A5", "https://example.com/report", null, true],
            ["Rules", "A6", "https://www.example.com/docs", null, true],
            ["Rules", "A7", "read%20https://example.com/a%20today", null, true],
            ["Rules", "A8", "mailto:sales@example.com", null, true],
            ["Rules", "A9", "mailto:info@www.example.com", null, true],
            ["Rules", "B1", "http://shop.example/catalogue/page", null, false],
            ["Rules", "B2", "http://range.example/", null, false])";
    std::ofstream(dir.file("expected.json"))
        << R"({"rules.xlsx": [)" << linksOnText
        << R"(, ["Rules", "B3", "http://range.example/", null, false]]})";
    // B3 is empty, and LibreOffice keeps a link only on a cell with text.
    std::ofstream(dir.file("lo-expected.json")) << R"({"rules.xlsx": [)" << linksOnText << "]}";
    const std::string out = (dir.path() / "out").string();
    const auto [status, report] =
        runCommand("/usr/bin/python3 " + kChecker + " " + dir.file("expected.json") + " " + out + " 2>&1");
    EXPECT_EQ(status, 0) << report;

    // LibreOffice reads every link where we put it; it keeps a scheme-less address as a relative file, so
    // "http://www." must come back exactly as it went.
    const std::string profile = "file://" + (dir.path() / "profile").string();
    const auto [converted, log] = runCommand(
        "timeout 300 soffice --headless --norestore -env:UserInstallation=" + profile +
        " --convert-to xlsx --outdir '" + (dir.path() / "lo").string() + "' '" + out + "/rules.xlsx' 2>&1");
    ASSERT_EQ(converted, 0) << log;
    const auto [loChecked, loReport] =
        runCommand("/usr/bin/python3 " + kChecker + " " + dir.file("lo-expected.json") + " '" +
                   (dir.path() / "lo").string() + "' --libreoffice 2>&1");
    EXPECT_EQ(loChecked, 0) << loReport;
    const auto [loStatus, loTarget] = runCommand(
        "/usr/bin/python3 -c \"import openpyxl,sys; print(openpyxl.load_workbook(sys.argv[1])['Rules']['A1']"
        ".hyperlink.target)\" '" +
        (dir.path() / "lo" / "rules.xlsx").string() + "' 2>&1");
    EXPECT_EQ(loStatus, 0) << loTarget;
    EXPECT_EQ(loTarget, "http://www.example.com/\n");
}

} // namespace
