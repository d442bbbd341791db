// The hyperlink markup, relationships and Target encoding the engine writes, as Excel writes them.
#include "TestPackage.h"

#include "package/HyperlinkTarget.h"

#include <gtest/gtest.h>

namespace ooxml::test {
namespace {

using package::hyperlinkTarget;
using package::HyperlinkTargetResult;

// Relationship Type for external links, built on kRelNs, so it only matches packages that use that
// namespace; the strict test checks its own namespace separately.
const std::string kHyperlinkType = std::string(kRelNs) + "/hyperlink";
// Exact prolog and opening tag of a written relationships part, CRLF included; the tests compare
// whole parts against it, so every byte counts.
const std::string kRelsHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";

// Default predicate: offers every cell whose text is non-empty for linking.
bool anyText(std::string_view text) {
    return !text.empty();
}

// One external hyperlink Relationship with attributes in the order Id, Type, Target, TargetMode;
// target goes in unescaped, so callers pass XML that is already escaped, such as "&amp;".
std::string externalRelationship(const std::string& id, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kHyperlinkType + "\" Target=\"" + target +
           "\" TargetMode=\"External\"/>";
}

// Keeps the TempDir alive as long as the result, so out.xlsx can still be read after linkFixture
// returns; refusals holds what linkAndSave reported.
struct Saved {
    TempDir dir;
    std::vector<std::string> refusals;
    std::string path() const { return dir.file("out.xlsx"); }
    // An absent part yields "<missing>", so EXPECT_EQ prints a readable mismatch instead of
    // dereferencing an empty optional.
    std::string part(const std::string& name) const { return readPart(path(), name).value_or("<missing>"); }
};

// Writes the fixture to in.xlsx, then runs linkAndSave into out.xlsx with the given predicate
// choosing which cell texts to link.
std::unique_ptr<Saved> linkFixture(const WorkbookFixture& fixture,
                                   const std::function<bool(std::string_view)>& want = anyText) {
    auto saved = std::make_unique<Saved>();
    writeFile(saved->dir.file("in.xlsx"), fixture.build());
    saved->refusals = linkAndSave(saved->dir.file("in.xlsx"), saved->path(), want);
    return saved;
}

TEST(HyperlinkTarget, EncodesAsExcelWrites) {
    struct Case {
        const char* address;
        const char* target;
        const char* location;
    };
    const Case cases[] = {
        {"http://google.com/some link", "http://google.com/some%20link", nullptr},
        {"http://x/!\"$%&'( )*+,-./:;<=>?@[\\]^_`{|}~",
         "http://x/!%22$%25&'(%20)*+,-./:;%3c=%3e?@%5b\\%5d%5e_%60%7b|%7d~", nullptr},
        {"http://example.com/[0]", "http://example.com/%5b0%5d", nullptr},
        {"http://www.perl.com/?a=1&b=2", "http://www.perl.com/?a=1&b=2", nullptr},
        {"mailto:jmcnamara@cpan.org", "mailto:jmcnamara@cpan.org", nullptr},
        {"ftp://perl.org/", "ftp://perl.org/", nullptr},
        {"dynamicsnav://www.example.com", "dynamicsnav://www.example.com", nullptr},
        {"C:\\Temp\\foo.xlsx", "file:///C:\\Temp\\foo.xlsx", nullptr},
        {"C:\\Temp\\Test 1", "file:///C:\\Temp\\Test%201", nullptr},
        {"\\\\VBOXSVR\\share\\foo.xlsx", "file:///\\\\VBOXSVR\\share\\foo.xlsx", nullptr},
        {"\\\\Vboxsvr\\share\\foo bar.xlsx", "file:///\\\\Vboxsvr\\share\\foo%20bar.xlsx", nullptr},
        {"foo.xlsx", "foo.xlsx", nullptr},
        {"..\\foo.xlsx", "..\\foo.xlsx", nullptr},
        {"http://www.google.com/#foo#bar", "http://www.google.com/", "foo#bar"},
        {"http://www.google.com/foo#bar#baz", "http://www.google.com/foo", "bar#baz"},
        {"..\\foo.xlsx#Sheet1!A1", "..\\foo.xlsx", "Sheet1!A1"},
        {"\\\\Vboxsvr\\share\\foo bar.xlsx#'Some Sheet'!A1", "file:///\\\\Vboxsvr\\share\\foo%20bar.xlsx",
         "'Some Sheet'!A1"},
        {"http://x/a%20b", "http://x/a%20b", nullptr},
        {"http://x/100%", "http://x/100%25", nullptr},
        {"http://x/%zz", "http://x/%25zz", nullptr},
        {"www.example.com", "www.example.com", nullptr},
        {"http://x/\xC3\xA4 \xC3\xB6", "http://x/\xC3\xA4%20\xC3\xB6", nullptr},
        {"http://x/a\x01\x7F"
         "b",
         "http://x/a%01%7fb", nullptr},
        {"http://x/#", "http://x/", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const HyperlinkTargetResult result = hyperlinkTarget(c.address);
        // ASSERT_TRUE inside the loop ends the whole test on the first refused address, printing
        // its description.
        ASSERT_TRUE(result.value) << result.description;
        EXPECT_EQ(result.value->target, c.target);
        // A null location in the table means the result must have no location at all, not an empty
        // one.
        EXPECT_EQ(result.value->location, c.location ? std::optional<std::string>(c.location) : std::nullopt);
    }
}

TEST(HyperlinkTarget, RefusesWhatExcelCannotOpen) {
    const std::string longest = "http://x/" + std::string(workbook::kMaxAddressLength - 9, 'a');
    EXPECT_TRUE(hyperlinkTarget(longest).value);
    // 10 characters of target plus a location of kMaxAddressLength is accepted, so the location is
    // measured on its own, not together with the target.
    EXPECT_TRUE(hyperlinkTarget("http://x/#" + std::string(workbook::kMaxAddressLength, 'b')).value);
    // "\xC3\xA4" is two bytes but one character: 9 + 1 + (kMaxAddressLength - 10) characters is
    // exactly the limit and passes.
    EXPECT_TRUE(hyperlinkTarget("http://x/\xC3\xA4" + std::string(workbook::kMaxAddressLength - 10, 'a'))
                    .value); // counts characters

    // Each refused address pairs with a phrase that its description must contain.
    const std::pair<std::string, const char*> refused[] = {
        {longest + "a", "longer than Excel allows (2,079 characters)"},
        {"http://x/" + std::string(700, ' '), "longer than Excel allows"}, // counted after encoding
        {"http://x/#" + std::string(workbook::kMaxAddressLength + 1, 'b'), "longer than Excel allows"},
        {"http://b\xC3\xBC"
         "cher.de/",
         "host name with non-ASCII letters"},
        {"https://user@b\xC3\xBC"
         "cher.de:8080/x",
         "host name with non-ASCII letters"},
        {"http://b%C3%BCcher.de/", "host name with non-ASCII letters"},
        {"www.b\xC3\xBC"
         "cher.de/x",
         "host name with non-ASCII letters"},
        {"", "empty"},
    };
    for (const auto& [address, words] : refused) {
        SCOPED_TRACE(address.substr(0, 40));
        const HyperlinkTargetResult result = hyperlinkTarget(address);
        EXPECT_FALSE(result.value);
        EXPECT_NE(result.description.find(words), std::string::npos) << result.description;
        // Besides a description, a refusal must carry a non-empty reason.
        EXPECT_FALSE(result.reason.empty());
    }
    // Non-ASCII is only refused in the host; in the path it passes.
    EXPECT_TRUE(hyperlinkTarget("http://example.com/b\xC3\xBC"
                                "cher")
                    .value); // non-ASCII path is fine
}

TEST(HyperlinkMarkup, StringCellsNumberCellsLocationsAndNewRelationshipsPart) {
    WorkbookFixture fixture;
    // The output is later checked for the rels Default content type, so this leaves the engine to
    // add it.
    fixture.relsDefault = false;
    // The shared string already holds "&amp;", and the relationship Target below keeps it escaped
    // as written.
    fixture.sharedStrings = sharedStringsXml({"http://x.example/?a=1&amp;b=2"});
    // With no styles part in the input, the output must gain a styles override and a workbook
    // relationship to styles.xml.
    fixture.styles.reset();
    const std::string sheetData =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
        "t=\"str\"><f>\"http://y\"</f><v>http://y.example/</v></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>www.example.com#Top</t></is></c><c r=\"D1\"><v>2</v></c></row>";
    fixture.sheets.push_back({"Links", worksheetXml(sheetData)});
    // A one-character text is not offered, so D1 with text "2" stays unlinked and keeps no s
    // attribute.
    const auto saved = linkFixture(fixture, [](std::string_view text) { return text.size() > 1; });
    ASSERT_TRUE(saved->refusals.empty());

    // Every linked cell gains s="1" placed before t, whether its string is shared, a formula
    // result or inline.
    const std::string expectedData =
        "<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\" "
        "t=\"str\"><f>\"http://y\"</f><v>http://y.example/</v></c>"
        "<c r=\"C1\" s=\"1\" t=\"inlineStr\"><is><t>www.example.com#Top</t></is></c><c "
        "r=\"D1\"><v>2</v></c></row>";
    EXPECT_EQ(saved->part("xl/worksheets/sheet1.xml"),
              worksheetXml(expectedData,
                           "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/>"
                           "<hyperlink ref=\"B1\" r:id=\"rId2\" display=\"http://y.example/\"/>"
                           "<hyperlink ref=\"C1\" r:id=\"rId3\" location=\"Top\"/></hyperlinks>"));
    // Relationship ids are numbered rId1 to rId3 in cell order in a newly created rels part.
    EXPECT_EQ(saved->part("xl/worksheets/_rels/sheet1.xml.rels"),
              kRelsHead + externalRelationship("rId1", "http://x.example/?a=1&amp;b=2") +
                  externalRelationship("rId2", "http://y.example/") +
                  externalRelationship("rId3", "www.example.com") + "</Relationships>");
    const std::string types = saved->part("[Content_Types].xml");
    EXPECT_NE(types.find("<Default Extension=\"rels\" "
                         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"),
              std::string::npos);
    EXPECT_NE(types.find(
                  "<Override PartName=\"/xl/styles.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"),
              std::string::npos);
    EXPECT_NE(saved->part("xl/_rels/workbook.xml.rels").find("/styles\" Target=\"styles.xml\"/>"),
              std::string::npos);
}

TEST(HyperlinkMarkup, ExistingLinksStayAsTheyAreAndNewOnesFollowThem) {
    WorkbookFixture fixture;
    fixture.sharedStrings =
        sharedStringsXml({"http://new.example/", "http://in-range.example/", "www.c1.example"});
    // The existing list covers A1, the range A2:A3, a location-only B5 and F9, whose cell is
    // absent from sheetData.
    const std::string existing =
        "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/><hyperlink ref=\"A2:A3\" r:id=\"rId2\"/>"
        "<hyperlink ref=\"B5\" location=\"Sheet1!A1\" display=\"x\"/><hyperlink ref=\"F9\" "
        "r:id=\"rId7\"/></hyperlinks>";
    fixture.sheets.push_back(
        {"Sheet1",
         worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>2</v></c></row>"
                      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c></row><row r=\"5\"><c r=\"B5\" "
                      "t=\"s\"><v>0</v></c></row>",
                      existing)});
    // rId3 is a drawing and rId7 the highest id, so the new link's id must come after rId7, not
    // fill the gap at rId4.
    fixture.sheetRelationships[0] = kRelsHead + externalRelationship("rId1", "http://old.example/") +
                                    externalRelationship("rId2", "http://range.example/") +
                                    "<Relationship Id=\"rId3\" Type=\"" + std::string(kRelNs) +
                                    "/drawing\" Target=\"../drawings/drawing1.xml\"/>" +
                                    externalRelationship("rId7", "http://f9.example/") + "</Relationships>";
    fixture.extraParts.push_back({"xl/drawings/drawing1.xml", "<xdr:wsDr xmlns:xdr=\"urn:x\"/>"});
    TempDir dir;
    writeFile(dir.file("in.xlsx"), fixture.build());
    const auto workbook = Workbook::open(dir.file("in.xlsx"));
    Worksheet& linked = workbook->worksheet(0);
    // Each cell is offered its own text as the address.
    linked.forEachCell([&](const Cell& cell) { linked.addHyperlink(cell, cell.text()); });
    // Four cells are offered: C1 is linked, A1 and B5 already have links, and A2, inside A2:A3, is
    // counted in none of the three counts.
    EXPECT_EQ(linked.linkCounts().linked, 1u);
    EXPECT_EQ(linked.linkCounts().alreadyLinked, 2u) << "A1 and B5";
    EXPECT_EQ(linked.linkCounts().unlinked, 0u);
    workbook->saveAs(dir.file("out.xlsx"));
    const auto part = [&](const std::string& name) {
        return readPart(dir.file("out.xlsx"), name).value_or("");
    };

    const std::string sheet = part("xl/worksheets/sheet1.xml");
    // 13 is the length of "</hyperlinks>": the old entries must survive byte for byte with C1's
    // rId8 link appended before the closing tag.
    EXPECT_NE(sheet.find(existing.substr(0, existing.size() - 13) +
                         "<hyperlink ref=\"C1\" r:id=\"rId8\"/></hyperlinks>"),
              std::string::npos)
        << sheet;
    EXPECT_NE(sheet.find("<c r=\"A2\" t=\"s\">"), std::string::npos)
        << "a cell inside a range link keeps its look";
    // The existing relationships, drawing included, stay in their order and the new one is
    // appended.
    EXPECT_EQ(part("xl/worksheets/_rels/sheet1.xml.rels"),
              kRelsHead + externalRelationship("rId1", "http://old.example/") +
                  externalRelationship("rId2", "http://range.example/") +
                  "<Relationship Id=\"rId3\" Type=\"" + std::string(kRelNs) +
                  "/drawing\" Target=\"../drawings/drawing1.xml\"/>" +
                  externalRelationship("rId7", "http://f9.example/") +
                  externalRelationship("rId8", "www.c1.example") + "</Relationships>");
}

// Two addresses offered for one cell: the first is kept, the second is dropped without counting or
// writing a relationship.
TEST(HyperlinkMarkup, TheFirstLinkOnACellWins) {
    WorkbookFixture fixture;
    fixture.sharedStrings = sharedStringsXml({"www.a.example"});
    fixture.sheets.push_back({"S", worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
    TempDir dir;
    writeFile(dir.file("in.xlsx"), fixture.build());
    const auto workbook = Workbook::open(dir.file("in.xlsx"));
    Worksheet& sheet = workbook->worksheet(0);
    sheet.forEachCell([&](const Cell& cell) {
        sheet.addHyperlink(cell, "http://first.example/");
        sheet.addHyperlink(cell, "http://second.example/");
    });
    EXPECT_EQ(sheet.linkCounts().linked, 1u);
    workbook->saveAs(dir.file("out.xlsx"));
    EXPECT_EQ(*readPart(dir.file("out.xlsx"), "xl/worksheets/_rels/sheet1.xml.rels"),
              kRelsHead + externalRelationship("rId1", "http://first.example/") + "</Relationships>");
    EXPECT_NE(readPart(dir.file("out.xlsx"), "xl/worksheets/sheet1.xml")
                  ->find("<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/></hyperlinks>"),
              std::string::npos);
}

// The first pass links B1 and C1, the second A1 and B1; B1 keeps first.example/2, so three cells
// are linked in all.
TEST(HyperlinkMarkup, LaterVisitsMayLinkEarlierCellsButKeepTheirFirstLinks) {
    WorkbookFixture fixture;
    fixture.sharedStrings = sharedStringsXml({"www.a.example"});
    fixture.sheets.push_back(
        {"S", worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                           "<c r=\"B1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>0</v></c></row>",
                           "<hyperlinks/>")});
    TempDir dir;
    writeFile(dir.file("in.xlsx"), fixture.build());
    const auto workbook = Workbook::open(dir.file("in.xlsx"));
    Worksheet& sheet = workbook->worksheet(0);
    // Columns count from 1 (A is 1); the column number is appended so each link shows which pass
    // and cell made it.
    auto linkColumns = [&](std::uint32_t first, std::uint32_t last, const std::string& address) {
        sheet.forEachCell([&](const Cell& cell) {
            if (cell.column() >= first && cell.column() <= last)
                sheet.addHyperlink(cell, address + std::to_string(cell.column()));
        });
    };
    linkColumns(2, 3, "http://first.example/");
    linkColumns(1, 2, "http://second.example/");
    EXPECT_EQ(sheet.linkCounts().linked, 3u);
    workbook->saveAs(dir.file("out.xlsx"));
    // rId1 goes to A1 though it was linked last, so ids follow cell order at save, not the order
    // of addHyperlink calls.
    EXPECT_EQ(*readPart(dir.file("out.xlsx"), "xl/worksheets/_rels/sheet1.xml.rels"),
              kRelsHead + externalRelationship("rId1", "http://second.example/1") +
                  externalRelationship("rId2", "http://first.example/2") +
                  externalRelationship("rId3", "http://first.example/3") + "</Relationships>");
    EXPECT_NE(readPart(dir.file("out.xlsx"), "xl/worksheets/sheet1.xml")
                  ->find("</sheetData><hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/><hyperlink ref=\"B1\" "
                         "r:id=\"rId2\"/><hyperlink ref=\"C1\" r:id=\"rId3\"/></hyperlinks>"),
              std::string::npos)
        << "an empty list is opened up, links in cell order";
}

TEST(HyperlinkMarkup, RelationshipPrefixIsResolvedOrDeclared) {
    struct Case {
        std::string rootAttributes;
        std::string expectedHyperlinks;
    };
    // Three roots: no r prefix; r bound to another namespace, so r1 is chosen; the relationship
    // namespace already bound to "rel", which is reused without a new declaration.
    const std::string main = std::string("xmlns=\"") + kMainNs + "\"";
    const Case cases[] = {
        {main, "<hyperlinks xmlns:r=\"" + std::string(kRelNs) +
                   "\"><hyperlink ref=\"A1\" r:id=\"rId1\"/></hyperlinks>"},
        {main + " xmlns:r=\"urn:other\"", "<hyperlinks xmlns:r1=\"" + std::string(kRelNs) +
                                              "\"><hyperlink ref=\"A1\" r1:id=\"rId1\"/></hyperlinks>"},
        {main + " xmlns:rel=\"" + kRelNs + "\"",
         "<hyperlinks><hyperlink ref=\"A1\" rel:id=\"rId1\"/></hyperlinks>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rootAttributes);
        WorkbookFixture fixture;
        fixture.sharedStrings = sharedStringsXml({"www.a.example"});
        fixture.sheets.push_back(
            {"S", worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", "", c.rootAttributes)});
        const auto saved = linkFixture(fixture);
        const std::string sheet = saved->part("xl/worksheets/sheet1.xml");
        // The new list lands between sheetData and pageMargins.
        EXPECT_NE(sheet.find("</sheetData>" + c.expectedHyperlinks + "<pageMargins"), std::string::npos)
            << sheet;
        // Reopening the saved file proves the chosen prefix declarations parse.
        EXPECT_NO_THROW(cellTexts(Workbook::open(saved->path())->worksheet(0)));
    }
}

// With the main namespace on prefix "x", the new element takes that prefix and declares xmlns:r on
// itself, since the existing list has no relationship prefix.
TEST(HyperlinkMarkup, PrefixedMainNamespaceAndAnExistingListWithoutTheRelationshipPrefix) {
    WorkbookFixture fixture;
    fixture.sharedStrings = sharedStringsXml({"www.a.example"});
    const std::string sheet =
        std::string("<x:worksheet xmlns:x=\"") + kMainNs +
        "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c></x:row></x:sheetData>"
        "<x:hyperlinks><x:hyperlink ref=\"B2\" location=\"A1\"/></x:hyperlinks></x:worksheet>";
    fixture.sheets.push_back({"S", sheet});
    const auto saved = linkFixture(fixture);
    EXPECT_NE(saved->part("xl/worksheets/sheet1.xml")
                  .find("<x:hyperlinks><x:hyperlink ref=\"B2\" location=\"A1\"/><x:hyperlink xmlns:r=\"" +
                        std::string(kRelNs) + "\" ref=\"A1\" r:id=\"rId1\"/></x:hyperlinks>"),
              std::string::npos)
        << saved->part("xl/worksheets/sheet1.xml");
}

// Each case is a worksheet tail and where the new list must land in it.
TEST(HyperlinkMarkup, NewListGoesToItsSchemaPosition) {
    const std::string mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
    const std::string open = std::string("<worksheet xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs +
                             "\" xmlns:mc=\"" + mc +
                             "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>";
    const std::string links = "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/></hyperlinks>";
    const std::string merge = "<mergeCells count=\"1\"><mergeCell ref=\"D1:E1\"/></mergeCells>";
    const std::string validations = "<dataValidations count=\"0\"/>";
    // An AlternateContent whose Choice holds conditionalFormatting counts as coming before
    // hyperlinks.
    const std::string early =
        "<mc:AlternateContent><mc:Choice Requires=\"x14\"><conditionalFormatting sqref=\"A1\"/></mc:Choice>"
        "<mc:Fallback/></mc:AlternateContent>";
    // One holding oleObjects, with a drawing in its Fallback, counts as coming after hyperlinks.
    const std::string late = "<mc:AlternateContent><mc:Choice Requires=\"x14\"><oleObjects/></mc:Choice>"
                             "<mc:Fallback><drawing r:id=\"rId9\"/></mc:Fallback></mc:AlternateContent>";
    // After mergeCells and dataValidations, before pageMargins; between the two AlternateContents;
    // before printOptions; and at the end when only mergeCells follows.
    const std::pair<std::string, std::string> cases[] = {
        {merge + validations + "<pageMargins/>", merge + validations + links + "<pageMargins/>"},
        {merge + early + late, merge + early + links + late},
        {"<printOptions/>" + late, links + "<printOptions/>" + late},
        {merge, merge + links},
    };
    for (const auto& [tail, expectedTail] : cases) {
        SCOPED_TRACE(tail);
        WorkbookFixture fixture;
        fixture.styles.reset();
        fixture.sharedStrings = sharedStringsXml({"www.a.example"});
        fixture.sheets.push_back({"S", open + tail + "</worksheet>"});
        const auto saved = linkFixture(fixture);
        const std::string sheet = saved->part("xl/worksheets/sheet1.xml");
        EXPECT_NE(sheet.find("</sheetData>" + expectedTail + "</worksheet>"), std::string::npos) << sheet;
    }
}

TEST(HyperlinkMarkup, StrictPackagesGetStrictRelationships) {
    // Strict namespaces throughout; the parts are zipped as written, with no rels Default content
    // type.
    const std::string strictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
    const std::string strictRel = "http://purl.oclc.org/ooxml/officeDocument/relationships";
    const std::string pkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
    const std::vector<TestPart> parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
         "Extension=\"xml\" "
         "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></"
         "Types>"},
        {"_rels/.rels", "<Relationships xmlns=\"" + pkgRel + "\"><Relationship Id=\"rId1\" Type=\"" +
                            strictRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + strictMain + "\" xmlns:r=\"" + strictRel +
                                "\" conformance=\"strict\"><sheets><sheet name=\"S\" sheetId=\"1\" "
                                "r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + pkgRel +
                                           "\"><Relationship Id=\"rId1\" Type=\"" + strictRel +
                                           "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + strictMain + "\" xmlns:r=\"" + strictRel +
             "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>http://s.example/</t></is>"
             "</c></row></sheetData></worksheet>"},
    };
    TempDir dir;
    writeFile(dir.file("strict.xlsx"), zipBytes(parts));
    // linkAndSave must refuse nothing for the inline string A1.
    ASSERT_TRUE(linkAndSave(dir.file("strict.xlsx"), dir.file("out.xlsx"), anyText).empty());
    EXPECT_NE(readPart(dir.file("out.xlsx"), "xl/worksheets/sheet1.xml")
                  ->find("</sheetData><hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/></hyperlinks>"),
              std::string::npos);
    // The new hyperlink relationship uses the strict relationships namespace, not kRelNs.
    EXPECT_NE(readPart(dir.file("out.xlsx"), "xl/worksheets/_rels/sheet1.xml.rels")
                  ->find("Type=\"" + strictRel + "/hyperlink\""),
              std::string::npos);
    // The styles relationship added to the workbook is also typed in the strict namespace.
    EXPECT_NE(readPart(dir.file("out.xlsx"), "xl/_rels/workbook.xml.rels")
                  ->find("Type=\"" + strictRel + "/styles\""),
              std::string::npos);
    const std::string types = *readPart(dir.file("out.xlsx"), "[Content_Types].xml");
    // The rels Default, absent from the input, is added here too.
    EXPECT_NE(types.find("<Default Extension=\"rels\""), std::string::npos);
}

// worksheet() indexes only worksheets, in workbook order.
TEST(HyperlinkMarkup, OnlyWorksheetsInWorkbookOrderAreOffered) {
    WorkbookFixture fixture;
    fixture.sheets.push_back({"First", worksheetXml("")});
    fixture.sheets.push_back({"Second", worksheetXml("")});
    // A chartsheet between them is not a worksheet.
    fixture.extraParts.push_back(
        {"xl/chartsheets/sheet1.xml", "<chartsheet xmlns=\"" + std::string(kMainNs) + "\"/>"});
    std::string built = fixture.build();
    TempDir dir;
    writeFile(dir.file("in.xlsx"), built);
    auto workbook = Workbook::open(dir.file("in.xlsx"));
    // The chartsheet part does not raise the worksheet count above the two sheets.
    ASSERT_EQ(workbook->worksheetCount(), 2u);
    EXPECT_EQ(workbook->worksheet(0).name(), "First");
    EXPECT_EQ(workbook->worksheet(1).name(), "Second");

    // A reference workbook from the shared directory: none of the sheets offered through
    // worksheet() may be named "Chart1".
    const auto charts =
        Workbook::open(std::string(VELTARO_SHARED_DIR) + "/excel-reference/chartsheet01.xlsx");
    for (std::size_t i = 0; i < charts->worksheetCount(); ++i)
        EXPECT_NE(charts->worksheet(i).name(), "Chart1");
}

} // namespace
} // namespace ooxml::test
