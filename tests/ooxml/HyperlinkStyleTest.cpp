// The "Hyperlink" cell style: found or added as Excel does, applied like Excel applies a style.
#include "TestPackage.h"

#include <gtest/gtest.h>

namespace ooxml::test {
namespace {

const std::string kReference = std::string(VELTARO_SHARED_DIR) + "/excel-reference/";

std::string styleSheet(const std::string& body, const std::string& rootExtra = "") {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<styleSheet xmlns=\"") +
           kMainNs + "\"" + rootExtra + ">" + body + "</styleSheet>";
}

std::string linkAllAndReadStyles(WorkbookFixture fixture, const std::string& sheetData,
                                 std::string* sheetOut = nullptr) {
    fixture.sharedStrings = sharedStringsXml({"http://a.example/"});
    fixture.sheets.push_back({"S", worksheetXml(sheetData)});
    TempDir dir;
    writeFile(dir.file("in.xlsx"), fixture.build());
    const auto refusals =
        linkAndSave(dir.file("in.xlsx"), dir.file("out.xlsx"), [](std::string_view t) { return !t.empty(); });
    EXPECT_TRUE(refusals.empty());
    if (sheetOut)
        *sheetOut = *readPart(dir.file("out.xlsx"), "xl/worksheets/sheet1.xml");
    return readPart(dir.file("out.xlsx"), "xl/styles.xml").value_or("<missing>");
}

TEST(HyperlinkStyle, AddedToExcelsDefaultStylesExactlyAsExcel2007WroteIt) {
    WorkbookFixture fixture;
    fixture.styles = *readPart(kReference + "simple01.xlsx", "xl/styles.xml");
    std::string sheet;
    const std::string styles =
        linkAllAndReadStyles(fixture, "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", &sheet);
    EXPECT_EQ(styles, *readPart(kReference + "hyperlink28.xlsx", "xl/styles.xml"));
    EXPECT_NE(sheet.find("<c r=\"A1\" s=\"1\" t=\"s\">"), std::string::npos);
}

TEST(HyperlinkStyle, WorkbookWithoutStylesGetsExcelsDefaultWithTheStyle) {
    WorkbookFixture fixture;
    fixture.styles.reset();
    const std::string styles =
        linkAllAndReadStyles(fixture, "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
    const std::string excel = *readPart(kReference + "hyperlink28.xlsx", "xl/styles.xml");
    EXPECT_EQ(styles.substr(styles.find("<styleSheet")), excel.substr(excel.find("<styleSheet")));
}

TEST(HyperlinkStyle, ExistingStyleIsFoundByBuiltinIdAndReused) {
    WorkbookFixture fixture;
    fixture.styles = styleSheet(
        "<fonts count=\"2\" x14ac:knownFonts=\"1\"><font><sz val=\"10\"/><name val=\"Arial\"/></font>"
        "<font><u/><sz val=\"10\"/><color theme=\"10\"/><name val=\"Arial\"/></font></fonts>"
        "<cellStyleXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" "
        "applyAlignment=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
        "xfId=\"0\"/></cellXfs>"
        "<cellStyles count=\"2\"><cellStyle name=\"Lien hypertexte\" xfId=\"1\" builtinId=\"8\"/>"
        "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>",
        " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"x14ac\" "
        "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\"");
    const std::string styles = linkAllAndReadStyles(
        fixture, "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row>");
    EXPECT_EQ(
        styles,
        styleSheet(
            "<fonts count=\"2\" x14ac:knownFonts=\"1\"><font><sz val=\"10\"/><name val=\"Arial\"/></font>"
            "<font><u/><sz val=\"10\"/><color theme=\"10\"/><name val=\"Arial\"/></font></fonts>"
            // The new cell format refers to fill 0 and border 0, which the part lacked.
            "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
            "patternType=\"gray125\"/></fill></fills>"
            "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
            "<cellStyleXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" "
            "applyAlignment=\"0\"/></cellStyleXfs>"
            "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
            "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"1\" applyAlignment=\"1\" "
            "applyProtection=\"1\"/></cellXfs>"
            "<cellStyles count=\"2\"><cellStyle name=\"Lien hypertexte\" xfId=\"1\" builtinId=\"8\"/>"
            "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>",
            " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
            "mc:Ignorable=\"x14ac\" "
            "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\""));
}

TEST(HyperlinkStyle, StyledCellsKeepFormatFillBorderAlignmentAndShareNewFormats) {
    WorkbookFixture fixture;
    fixture.styles = styleSheet(
        "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"@\"/></numFmts>"
        "<fonts count=\"2\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family "
        "val=\"2\"/><scheme val=\"minor\"/></font>"
        "<font><b/><sz val=\"11\"/><color rgb=\"FFFF0000\"/><name val=\"Calibri\"/></font></fonts>"
        "<fills count=\"3\"><fill/><fill/><fill><patternFill patternType=\"solid\"/></fill></fills>"
        "<borders count=\"2\"><border/><border><left style=\"thin\"/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
        "borderId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
        "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"0\" applyNumberFormat=\"1\" "
        "applyFont=\"1\" "
        "applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\"><alignment horizontal=\"center\" "
        "wrapText=\"1\"/></xf>"
        "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
        "applyProtection=\"1\"><protection locked=\"0\"/></xf></cellXfs>"
        "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles><dxfs "
        "count=\"0\"/>");
    std::string sheet;
    const std::string styles =
        linkAllAndReadStyles(fixture,
                             "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\" "
                             "t=\"s\"><v>0</v></c><c r=\"C1\" s=\"2\" t=\"s\"><v>0</v></c></row>"
                             "<row r=\"2\"><c r=\"A2\" s=\"0\" t=\"s\"><v>0</v></c><c r=\"B2\" s=\"1\" "
                             "t=\"s\"><v>0</v></c><c r=\"C2\" t=\"s\"><v>0</v></c></row>",
                             &sheet);
    EXPECT_NE(styles.find("<fonts count=\"3\">"), std::string::npos);
    EXPECT_NE(styles.find("<font><u/><sz val=\"11\"/><color theme=\"10\"/><name val=\"Calibri\"/><family "
                          "val=\"2\"/></font></fonts>"),
              std::string::npos);
    EXPECT_NE(styles.find("<cellStyleXfs count=\"2\">"), std::string::npos);
    EXPECT_NE(styles.find("<cellXfs count=\"6\">"), std::string::npos)
        << "one new format per distinct old one";
    EXPECT_NE(styles.find("<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" xfId=\"1\" "
                          "applyAlignment=\"1\" applyProtection=\"1\"/>"
                          "<xf numFmtId=\"164\" fontId=\"2\" fillId=\"2\" borderId=\"1\" xfId=\"1\" "
                          "applyNumberFormat=\"1\" applyFill=\"1\" "
                          "applyBorder=\"1\" applyAlignment=\"1\" applyProtection=\"1\"><alignment "
                          "horizontal=\"center\" wrapText=\"1\"/></xf>"
                          "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" xfId=\"1\" "
                          "applyAlignment=\"1\" applyProtection=\"1\">"
                          "<protection locked=\"0\"/></xf></cellXfs>"),
              std::string::npos)
        << styles;
    EXPECT_NE(styles.find("<cellStyles count=\"2\"><cellStyle name=\"Hyperlink\" xfId=\"1\" "
                          "builtinId=\"8\"/><cellStyle name=\"Normal\""),
              std::string::npos);
    for (const char* tag :
         {"<c r=\"A1\" s=\"3\" t=\"s\">", "<c r=\"B1\" s=\"4\" t=\"s\">", "<c r=\"C1\" s=\"5\" t=\"s\">",
          "<c r=\"A2\" s=\"3\" t=\"s\">", "<c r=\"B2\" s=\"4\" t=\"s\">", "<c r=\"C2\" s=\"3\" t=\"s\">"})
        EXPECT_NE(sheet.find(tag), std::string::npos) << tag;
}

} // namespace
} // namespace ooxml::test
