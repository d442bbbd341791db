// What the engine reports as a cell's displayed text, and where cells without a reference land.
#include "TestPackage.h"

#include <gtest/gtest.h>

namespace ooxml::test {
namespace {

// Five custom number formats (164–168) and seven cell formats. In this sheet, s=1…4 select
// 164–167, s=5 the built-in 49, and s=6 format 168; s=0 uses format 0.
std::string stylesWithFormats() {
    return std::string("<styleSheet xmlns=\"") + kMainNs +
           "\"><numFmts count=\"5\">"
           "<numFmt numFmtId=\"164\" formatCode=\"&quot;www.&quot;0&quot;.com&quot;\"/>"
           "<numFmt numFmtId=\"165\" formatCode=\"\\h\\t\\t\\p\\:\\/\\/0\"/>"
           "<numFmt numFmtId=\"166\" formatCode=\"0;&quot;minus &quot;0\"/>"
           "<numFmt numFmtId=\"167\" formatCode=\"0;-0;0;&quot;mailto:&quot;@\"/>"
           "<numFmt numFmtId=\"168\" formatCode=\"0;-0;&quot;zero&quot;\"/></numFmts>"
           "<fonts count=\"1\"><font><sz val=\"11\"/></font></fonts><cellStyleXfs count=\"1\"><xf "
           "numFmtId=\"0\" fontId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"7\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf "
           "numFmtId=\"166\"/>"
           "<xf numFmtId=\"167\"/><xf numFmtId=\"49\"/><xf numFmtId=\"168\"/></cellXfs></styleSheet>";
}

// Checks the displayed text for each cell kind: shared strings (plain, rich runs, phonetic runs,
// _xHHHH_ escapes, whitespace), inline strings, formula strings, booleans, errors, numbers in the
// general format, and numbers or text through custom format sections.
TEST(DisplayText, CellKindsEscapesWhitespaceAndFormatLiterals) {
    WorkbookFixture fixture;
    // Shared strings 0–6, which row 1 shows in order. Entry 3 mixes valid, escaped, malformed and
    // uppercase-X escapes. Entries 4 and 5 differ only in xml:space.
    fixture.sharedStrings =
        std::string("<sst xmlns=\"") + kMainNs +
        "\">"
        "<si><t>http://a.example/x</t></si>"
        "<si><r><t>www.</t></r><r><rPr><b/></rPr><t>example.com</t></r></si>"
        "<si><t>\xE8\xAA\xB2</t><rPh sb=\"0\" eb=\"1\"><t>\xE3\x82\xAB</t></rPh><phoneticPr "
        "fontId=\"1\"/></si>"
        "<si><t>a_x000D__x000a_b _x005F_x0000_ _xD83D__xDE00_ _x000G_ _X0041_ _x0041_</t></si>"
        "<si><t>  padded\t</t></si>"
        "<si><t xml:space=\"preserve\">  kept  </t></si>"
        "<si><r><t xml:space=\"preserve\">one </t></r><r><t>two</t></r></si>"
        "</sst>";
    fixture.styles = stylesWithFormats();
    // Row 4 is left out, and row 5 holds a styled cell with no value plus a t="s" formula whose
    // cached value 0 is shown as shared string 0.
    fixture.sheets.push_back(
        {"Texts",
         worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c "
                      "r=\"C1\" t=\"s\"><v>2</v></c>"
                      "<c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\" t=\"s\"><v>4</v></c><c r=\"F1\" "
                      "t=\"s\"><v>5</v></c>"
                      "<c r=\"G1\" t=\"s\"><v>6</v></c></row>"
                      "<row r=\"2\"><c r=\"A2\" "
                      "t=\"inlineStr\"><is><r><t>inline@</t></r><r><t>example.com</t></r></is></c>"
                      "<c r=\"B2\" t=\"str\"><f>\"C:\\\"&amp;\"Temp\"</f><v>C:\\Temp</v></c>"
                      "<c r=\"C2\" t=\"b\"><v>1</v></c><c r=\"D2\" t=\"b\"><v>0</v></c><c r=\"E2\" "
                      "t=\"e\"><v>#N/A</v></c>"
                      "<c r=\"F2\"><v>1234.5</v></c><c r=\"G2\"><v>0.30000000000000004</v></c><c "
                      "r=\"H2\"><v>123456789012</v></c>"
                      "<c r=\"I2\"><v>-0.000123456789012345</v></c></row>"
                      "<row r=\"3\"><c r=\"A3\" s=\"1\"><v>5</v></c><c r=\"B3\" s=\"2\"><v>5</v></c><c "
                      "r=\"C3\" s=\"3\"><v>-3</v></c>"
                      "<c r=\"D3\" s=\"4\" t=\"inlineStr\"><is><t>x@y.z</t></is></c><c r=\"E3\" s=\"5\" "
                      "t=\"s\"><v>0</v></c>"
                      "<c r=\"F3\" s=\"6\"><v>0</v></c><c r=\"G3\" s=\"4\" t=\"s\"><v>1</v></c><c r=\"H3\" "
                      "s=\"4\"><v>7</v></c></row>"
                      "<row r=\"5\"><c r=\"A5\" s=\"1\"/><c r=\"B5\" t=\"s\"><f>A1</f><v>0</v></c></row>")});

    TempDir dir;
    writeFile(dir.file("texts.xlsx"), fixture.build());
    const auto workbook = Workbook::open(dir.file("texts.xlsx"));
    ASSERT_EQ(workbook->worksheetCount(), 1u);
    const std::vector<std::string> expected = {
        "A1=http://a.example/x",
        "B1=www.example.com",
        "C1=\xE8\xAA\xB2",                                      // phonetic run left out
        "D1=a\r\nb _x0000_ \xF0\x9F\x98\x80 _x000G_ _X0041_ A", // escapes as Excel decodes them
        "E1=padded",                                            // no xml:space: edges trimmed
        "F1=  kept  ",
        "G1=one two",
        "A2=inline@example.com",
        "B2=C:\\Temp",
        "C2=TRUE",
        "D2=FALSE",
        "E2=#N/A",
        "F2=1234.5",
        "G2=0.3",
        "H2=1.23457E+11",
        "I2=-0.00012345678901",
        "A3=www.5.com",
        "B3=http://5",
        "C3=minus 3",
        "D3=mailto:x@y.z",       // text section
        "E3=http://a.example/x", // built-in 49 is "@"
        "F3=zero",
        "G3=mailto:www.example.com",
        "H3=7",
        "A5=",
        "B5=http://a.example/x",
    };
    EXPECT_EQ(cellTexts(workbook->worksheet(0)), expected);
}

// Cells without r take the next column after the previous cell, and rows without r take the next
// row after the previous row. Here that gives A1 and B1, then E2 after the explicit D2. The
// unreferenced cell of row 7 lands in A7, the following row is 8, and the empty <c/> after C8
// lands in D8 with empty text.
TEST(DisplayText, CellsWithoutReferencesArePlacedByPosition) {
    WorkbookFixture fixture;
    fixture.sharedStrings = sharedStringsXml({"x"});
    fixture.sheets.push_back(
        {"Places", worksheetXml("<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>0</v></c></row>"
                                "<row><c r=\"D2\" t=\"s\"><v>0</v></c><c t=\"s\"><v>0</v></c></row>"
                                "<row r=\"7\"><c t=\"s\"><v>0</v></c></row>"
                                "<row><c r=\"C8\"/><c/></row>")});
    TempDir dir;
    writeFile(dir.file("places.xlsx"), fixture.build());
    const auto workbook = Workbook::open(dir.file("places.xlsx"));
    EXPECT_EQ(cellTexts(workbook->worksheet(0)),
              (std::vector<std::string>{"A1=x", "B1=x", "D2=x", "E2=x", "A7=x", "C8=", "D8="}));
}

} // namespace
} // namespace ooxml::test
