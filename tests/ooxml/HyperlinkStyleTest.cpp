// The "Hyperlink" cell style: found or added as Excel does, applied like Excel applies a style.
#include "TestPackage.h"

#include <gtest/gtest.h>

namespace ooxml::test {
namespace {

// Folder of reference workbooks whose parts serve as exact expected output.
const std::string kReference = std::string(VELTARO_SHARED_DIR) + "/excel-reference/";

// Builds a whole styles part, including the XML declaration and CRLF, around the main namespace.
// rootExtra adds attributes to the root, such as namespace declarations. Because inputs and
// expected outputs both use it, comparisons are byte for byte.
std::string styleSheet(const std::string& body, const std::string& rootExtra = "") {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<styleSheet xmlns=\"") +
           kMainNs + "\"" + rootExtra + ">" + body + "</styleSheet>";
}

// The fixture is taken by value, so each call adds its own string and sheet to a copy. Every cell
// refers to the one shared string and gets a link from the non-empty predicate. The call returns
// the saved styles part, and the saved sheet too when sheetOut is given.
std::string linkAllAndReadStyles(WorkbookFixture fixture, const std::string& sheetData,
                                 std::string* sheetOut = nullptr) {
    fixture.sharedStrings = sharedStringsXml({"http://a.example/"});
    fixture.sheets.push_back({"S", worksheetXml(sheetData)});
    TempDir dir;
    writeFile(dir.file("in.xlsx"), fixture.build());
    const auto refusals =
        linkAndSave(dir.file("in.xlsx"), dir.file("out.xlsx"), [](std::string_view t) { return !t.empty(); });
    // Every case here expects a successful save with no refused links.
    EXPECT_TRUE(refusals.empty());
    if (sheetOut)
        *sheetOut = *readPart(dir.file("out.xlsx"), "xl/worksheets/sheet1.xml");
    // A missing styles part yields "<missing>", so the comparison fails instead of dereferencing
    // an empty optional.
    return readPart(dir.file("out.xlsx"), "xl/styles.xml").value_or("<missing>");
}

// Starting from the default styles of one reference workbook, linking A1 must reproduce, byte for
// byte, the styles part of the reference workbook that links its own text.
TEST(HyperlinkStyle, AddedToExcelsDefaultStylesExactlyAsExcel2007WroteIt) {
    WorkbookFixture fixture;
    fixture.styles = *readPart(kReference + "simple01.xlsx", "xl/styles.xml");
    std::string sheet;
    const std::string styles =
        linkAllAndReadStyles(fixture, "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", &sheet);
    EXPECT_EQ(styles, *readPart(kReference + "hyperlink28.xlsx", "xl/styles.xml"));
    // s="1" is the new hyperlink cell format, appended after the only existing one.
    EXPECT_NE(sheet.find("<c r=\"A1\" s=\"1\" t=\"s\">"), std::string::npos);
}

TEST(HyperlinkStyle, WorkbookWithoutStylesGetsExcelsDefaultWithTheStyle) {
    WorkbookFixture fixture;
    // With no styles part at all, the engine must write the full default part with the style
    // added.
    fixture.styles.reset();
    const std::string styles =
        linkAllAndReadStyles(fixture, "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
    const std::string excel = *readPart(kReference + "hyperlink28.xlsx", "xl/styles.xml");
    // Only text from the root element on is compared; whatever precedes it is not checked.
    EXPECT_EQ(styles.substr(styles.find("<styleSheet")), excel.substr(excel.find("<styleSheet")));
}

// The existing style is recognised by builtinId 8 under a non-English name. Its font and style
// format are reused, so fonts, cellStyleXfs and cellStyles stay as they were.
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
    // Both cells start from format 0, so they share one new cell format and cellXfs grows only
    // from 1 to 2.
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

// The cells use old formats 0 (A1, A2 with s="0", C2 with no s), 1 (B1, B2) and 2 (C1). Each
// distinct old format gets one new one, so 0→3, 1→4 and 2→5.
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
    // The hyperlink font copies the Normal font's size, name and family. The colour becomes theme
    // 10, underline is added and the scheme element is not carried over.
    EXPECT_NE(styles.find("<font><u/><sz val=\"11\"/><color theme=\"10\"/><name val=\"Calibri\"/><family "
                          "val=\"2\"/></font></fonts>"),
              std::string::npos);
    EXPECT_NE(styles.find("<cellStyleXfs count=\"2\">"), std::string::npos);
    EXPECT_NE(styles.find("<cellXfs count=\"6\">"), std::string::npos)
        << "one new format per distinct old one";
    // Each new format keeps its old number format, fill, border, alignment and protection, but
    // takes font 2 and style format 1. applyFont is dropped, and applyAlignment and
    // applyProtection are set.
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
    // The Hyperlink entry goes before Normal, and Normal is kept.
    EXPECT_NE(styles.find("<cellStyles count=\"2\"><cellStyle name=\"Hyperlink\" xfId=\"1\" "
                          "builtinId=\"8\"/><cellStyle name=\"Normal\""),
              std::string::npos);
    for (const char* tag :
         {"<c r=\"A1\" s=\"3\" t=\"s\">", "<c r=\"B1\" s=\"4\" t=\"s\">", "<c r=\"C1\" s=\"5\" t=\"s\">",
          "<c r=\"A2\" s=\"3\" t=\"s\">", "<c r=\"B2\" s=\"4\" t=\"s\">", "<c r=\"C2\" s=\"3\" t=\"s\">"})
        EXPECT_NE(sheet.find(tag), std::string::npos) << tag;
}

// Markup-compatibility namespace used for the AlternateContent blocks below.
const std::string kCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Wraps a Choice requiring x14ac and its Fallback in one AlternateContent block.
// fallbackDeclarations puts namespace declarations on the Fallback element itself.
std::string block(const std::string& choice, const std::string& fallback,
                  const std::string& fallbackDeclarations = "") {
    return "<mc:AlternateContent><mc:Choice Requires=\"x14ac\">" + choice + "</mc:Choice><mc:Fallback" +
           fallbackDeclarations + ">" + fallback + "</mc:Fallback></mc:AlternateContent>";
}

// Index counting treats each block as one entry: fonts are block=0 and bold=1, so the new font is
// 2; cell formats are plain=0, centred block=1 and bold=2. Bold and plain both become format 3,
// because once the font is replaced and applyFont dropped they are identical. Centred keeps its
// alignment and becomes 4.
TEST(HyperlinkStyle, EntriesInCompatibilityBlocksCountOnceFromTheirFallbackAndStayAsTheyWere) {
    const std::string root = " xmlns:mc=\"" + kCompatibility +
                             "\" xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" "
                             "mc:Ignorable=\"x14ac\"";
    // The Normal style's font, its centred cell format and the Normal style itself are each in a block.
    const std::string normalFont = block(
        "<font><sz val=\"11\"/><name val=\"Calibri\"/><x14ac:tint/></font>",
        "<font><sz val=\"11\"/><q:tint val=\"1\"/><name val=\"Calibri\"/></font>", " xmlns:q=\"urn:q\"");
    // Fills and borders are present, so the engine adds no lists here and the output differs from
    // the input only where the style is added.
    const std::string fillsAndBorders =
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill>"
        "<patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border/></borders>";
    const std::string normalFormat = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>";
    const std::string plainFormat =
        "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    const std::string centredFormat = block(
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
        "x14ac:flag=\"1\"><alignment horizontal=\"center\"/></xf>",
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"><alignment "
        "horizontal=\"center\"/></xf>");
    const std::string boldFormat =
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>";
    const std::string normalStyle =
        block("<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\" x14ac:flag=\"1\"/>",
              "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>");
    WorkbookFixture fixture;
    fixture.styles =
        styleSheet("<fonts count=\"2\">" + normalFont + "<font><b/><sz val=\"11\"/></font></fonts>" +
                       fillsAndBorders + "<cellStyleXfs count=\"1\">" + normalFormat +
                       "</cellStyleXfs><cellXfs count=\"3\">" + plainFormat + centredFormat + boldFormat +
                       "</cellXfs><cellStyles count=\"1\">" + normalStyle + "</cellStyles>",
                   root);
    std::string sheet;
    const std::string styles =
        linkAllAndReadStyles(fixture,
                             "<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c><c "
                             "r=\"B1\" s=\"2\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>0</v>"
                             "</c></row>",
                             &sheet);
    // The hyperlink font copies the Fallback's font, with the declaration its children need.
    EXPECT_EQ(
        styles,
        styleSheet(
            "<fonts count=\"3\">" + normalFont +
                "<font><b/><sz val=\"11\"/></font><font xmlns:q=\"urn:q\"><u/><sz val=\"11\"/><color "
                "theme=\"10\"/><q:tint val=\"1\"/><name val=\"Calibri\"/></font></fonts>" +
                fillsAndBorders + "<cellStyleXfs count=\"2\">" + normalFormat +
                "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"0\" "
                "applyFill=\"0\" applyBorder=\"0\" applyAlignment=\"0\" applyProtection=\"0\"><alignment "
                "vertical=\"top\"/><protection locked=\"0\"/></xf></cellStyleXfs><cellXfs count=\"5\">" +
                plainFormat + centredFormat + boldFormat +
                "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" xfId=\"1\" "
                "applyAlignment=\"1\" applyProtection=\"1\"/><xf numFmtId=\"0\" fontId=\"2\" "
                "fillId=\"0\" borderId=\"0\" xfId=\"1\" applyAlignment=\"1\" applyProtection=\"1\">"
                "<alignment horizontal=\"center\"/></xf></cellXfs><cellStyles count=\"2\"><cellStyle "
                "name=\"Hyperlink\" xfId=\"1\" builtinId=\"8\"/>" +
                normalStyle + "</cellStyles>",
            root));
    // A1 (centred) maps to 4, and B1 (bold) and C1 (default) share 3, as traced above.
    for (const char* tag :
         {"<c r=\"A1\" s=\"4\" t=\"s\">", "<c r=\"B1\" s=\"3\" t=\"s\">", "<c r=\"C1\" s=\"3\" t=\"s\">"})
        EXPECT_NE(sheet.find(tag), std::string::npos) << tag << "\n" << sheet;
}

// Styles parts that links cannot be written into; without links the workbook is passed on as it was.
TEST(HyperlinkStyle, StylesPartsThatCannotBeEditedRefuseTheSave) {
    // Each pair is a styles part and the exact refusal message. The first holds the whole cellXfs
    // list inside a compatibility block. The second has its root in a foreign namespace.
    const std::pair<std::string, const char*> cases[] = {
        {styleSheet(block("<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" x14ac:flag=\"1\"/></cellXfs>",
                          "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\"/></cellXfs>"),
                    " xmlns:mc=\"" + kCompatibility +
                        "\" xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\""),
         "The workbook's styles part 'xl/styles.xml' holds a whole list of styles in a markup-compatibility "
         "block, so hyperlink styles cannot be added"},
        {"<styleSheet xmlns=\"urn:example:not-spreadsheetml\"><cellXfs "
         "count=\"1\"><xf/></cellXfs></styleSheet>",
         "The workbook is damaged: its part 'xl/styles.xml' is not a styles part"},
    };
    for (const auto& [styles, expected] : cases) {
        SCOPED_TRACE(expected);
        WorkbookFixture fixture;
        fixture.styles = styles;
        fixture.sharedStrings = sharedStringsXml({"http://a.example/"});
        fixture.sheets.push_back({"S", worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
        TempDir dir;
        writeFile(dir.file("in.xlsx"), fixture.build());
        try {
            linkAndSave(dir.file("in.xlsx"), dir.file("out.xlsx"),
                        [](std::string_view t) { return !t.empty(); });
            ADD_FAILURE() << "saved";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), expected);
        }
        // A refused save must not leave an output file behind.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.xlsx")));
        // With a predicate that links nothing, the same input saves without refusals and the
        // output is byte-identical to the input.
        EXPECT_TRUE(linkAndSave(dir.file("in.xlsx"), dir.file("out.xlsx"), [](std::string_view) {
                        return false;
                    }).empty());
        EXPECT_EQ(readFile(dir.file("out.xlsx")), readFile(dir.file("in.xlsx")));
    }
}

// Missing lists are inserted, and empty cellStyleXfs receive their default entry, in schema order
// and with the part's own prefix. A1 always ends up with the new format 1.
TEST(HyperlinkStyle, MissingOrEmptyListsAreAddedAsExcelWritesThemInSchemaOrder) {
    std::string excel = *readPart(kReference + "hyperlink28.xlsx", "xl/styles.xml");
    excel = excel.substr(excel.find("<styleSheet"));
    // Removes the reference's text from <dxfs up to the closing root tag. An empty part is
    // expected to become the reference part without those trailing lists.
    excel.erase(excel.find("<dxfs"), excel.find("</styleSheet>") - excel.find("<dxfs"));
    const std::string x = std::string(" xmlns:x=\"") + kMainNs + "\"";
    struct Case {
        const char* label;
        std::string styles;
        std::string expected;
    };
    // In the prefixed case, fills and borders are inserted after fonts. The empty cellStyleXfs
    // goes from 0 to 2 entries (default plus hyperlink), and cellStyles is inserted before the
    // existing dxfs.
    const Case cases[] = {
        {"an empty part becomes Excel's default with the style",
         std::string("<styleSheet xmlns=\"") + kMainNs + "\"/>", excel},
        {"in the part's own prefix, before a later list; an empty list gets its default entry",
         "<x:styleSheet" + x +
             "><x:fonts count=\"1\"><x:font><x:sz val=\"10\"/><x:name val=\"Arial\"/></x:font></x:fonts>"
             "<x:cellStyleXfs count=\"0\"/><x:cellXfs count=\"1\"><x:xf numFmtId=\"0\" fontId=\"0\" "
             "xfId=\"0\"/>"
             "</x:cellXfs><x:dxfs count=\"0\"/></x:styleSheet>",
         "<x:styleSheet" + x +
             "><x:fonts count=\"2\"><x:font><x:sz val=\"10\"/><x:name "
             "val=\"Arial\"/></x:font><x:font><x:u/><x:sz "
             "val=\"10\"/><x:color theme=\"10\"/><x:name val=\"Arial\"/></x:font></x:fonts><x:fills "
             "count=\"2\">"
             "<x:fill><x:patternFill patternType=\"none\"/></x:fill><x:fill><x:patternFill "
             "patternType=\"gray125\"/>"
             "</x:fill></x:fills><x:borders "
             "count=\"1\"><x:border><x:left/><x:right/><x:top/><x:bottom/><x:diagonal/>"
             "</x:border></x:borders><x:cellStyleXfs count=\"2\"><x:xf numFmtId=\"0\" fontId=\"0\" "
             "fillId=\"0\" "
             "borderId=\"0\"/><x:xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" "
             "applyNumberFormat=\"0\" "
             "applyFill=\"0\" applyBorder=\"0\" applyAlignment=\"0\" applyProtection=\"0\"><x:alignment "
             "vertical=\"top\"/><x:protection locked=\"0\"/></x:xf></x:cellStyleXfs><x:cellXfs "
             "count=\"2\"><x:xf "
             "numFmtId=\"0\" fontId=\"0\" xfId=\"0\"/><x:xf numFmtId=\"0\" fontId=\"1\" xfId=\"1\" "
             "applyAlignment=\"1\" applyProtection=\"1\"/></x:cellXfs><x:cellStyles count=\"2\"><x:cellStyle "
             "name=\"Hyperlink\" xfId=\"1\" builtinId=\"8\"/><x:cellStyle name=\"Normal\" xfId=\"0\" "
             "builtinId=\"0\"/></x:cellStyles><x:dxfs count=\"0\"/></x:styleSheet>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WorkbookFixture fixture;
        fixture.styles = c.styles;
        std::string sheet;
        EXPECT_EQ(
            linkAllAndReadStyles(fixture, "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", &sheet),
            c.expected);
        EXPECT_NE(sheet.find("<c r=\"A1\" s=\"1\" t=\"s\">"), std::string::npos) << sheet;
    }
}

TEST(HyperlinkStyle, ATextSectionOfGeneralShowsTheTextAndTheCellIsLinkedKeepingItsFormat) {
    WorkbookFixture fixture;
    fixture.styles = styleSheet(
        "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0;-0;0;General\"/></numFmts>"
        "<fonts count=\"1\"><font><sz val=\"11\"/></font></fonts><fills count=\"1\"><fill/></fills><borders "
        "count=\"1\"><border/></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" "
        "fontId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" xfId=\"0\"/><xf numFmtId=\"164\" fontId=\"0\" "
        "xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" "
        "xfId=\"0\" builtinId=\"0\"/></cellStyles>");
    fixture.sharedStrings = sharedStringsXml({"http://general.example/"});
    fixture.sheets.push_back(
        {"S", worksheetXml("<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c></row>")});
    TempDir dir;
    writeFile(dir.file("in.xlsx"), fixture.build());
    EXPECT_TRUE(linkAndSave(dir.file("in.xlsx"), dir.file("out.xlsx"), [](std::string_view text) {
                    return text.starts_with("http://");
                }).empty());
    // The sheet gains the hyperlinks element after the sheet data, and A1 moves to the new format
    // 2.
    EXPECT_EQ(*readPart(dir.file("out.xlsx"), "xl/worksheets/sheet1.xml"),
              worksheetXml("<row r=\"1\"><c r=\"A1\" s=\"2\" t=\"s\"><v>0</v></c></row>",
                           "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/></hyperlinks>"));
    // The link's relationship target is the cell's own text.
    EXPECT_NE(readPart(dir.file("out.xlsx"), "xl/worksheets/_rels/sheet1.xml.rels")
                  ->find("Target=\"http://general.example/\""),
              std::string::npos);
    EXPECT_NE(
        readPart(dir.file("out.xlsx"), "xl/styles.xml")
            ->find(
                "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" xfId=\"0\"/><xf numFmtId=\"164\" "
                "fontId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/><xf numFmtId=\"164\" fontId=\"1\" "
                "xfId=\"1\" applyNumberFormat=\"1\" applyAlignment=\"1\" applyProtection=\"1\"/></cellXfs>"),
        std::string::npos);
}

} // namespace
} // namespace ooxml::test
