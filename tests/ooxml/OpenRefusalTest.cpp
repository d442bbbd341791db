// What Workbook::open refuses, each with a description that names the reason, and what it leaves alone;
// and the failures that are only found when a worksheet is first visited.
#include "TestPackage.h"

#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace ooxml::test {
namespace {

const std::string kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";

WorkbookFixture plainFixture() {
    WorkbookFixture fixture;
    fixture.sharedStrings = sharedStringsXml({"http://a.example/"});
    fixture.sheets.push_back({"S", worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
    return fixture;
}

// The fixture's parts with one replaced (or removed when content is empty).
std::string fixtureWith(const std::string& name, const std::optional<std::string>& content) {
    TempDir dir;
    writeFile(dir.file("w.xlsx"), plainFixture().build());
    std::vector<TestPart> parts;
    for (const StoredEntry& entry : storedEntries(dir.file("w.xlsx"))) {
        if (entry.name != name)
            parts.push_back({entry.name, *readPart(dir.file("w.xlsx"), entry.name)});
        else if (content)
            parts.push_back({entry.name, *content});
    }
    return zipBytes(parts);
}

std::string withBadCrc() {
    TempDir dir;
    writeFile(dir.file("w.xlsx"), plainFixture().build());
    std::vector<TestPart> parts;
    for (const StoredEntry& entry : storedEntries(dir.file("w.xlsx")))
        parts.push_back(
            {entry.name, *readPart(dir.file("w.xlsx"), entry.name), entry.name == "xl/workbook.xml"});
    return replaceAll(zipBytes(parts), "<sheets>", "<sheetz>");
}

// The fixture with a second entry for the workbook part, named as given.
std::string withDuplicateNames(const std::string& name = "xl/workbook.xml") {
    TempDir dir;
    writeFile(dir.file("w.xlsx"), plainFixture().build());
    std::vector<TestPart> parts;
    for (const StoredEntry& entry : storedEntries(dir.file("w.xlsx")))
        parts.push_back({entry.name, *readPart(dir.file("w.xlsx"), entry.name)});
    parts.push_back({"xl/workbook.xmX", "<workbook/>"});
    return replaceAll(zipBytes(parts), "xl/workbook.xmX", name);
}

std::string zipBomb() {
    WorkbookFixture fixture = plainFixture();
    fixture.sharedStrings = sharedStringsXml({"x"}) + std::string(20u << 20, ' ');
    return fixture.build();
}

struct BadInput {
    const char* label;
    std::string bytes;
    const char* expected;
};

TEST(OpenRefusal, BadInputsAreRefusedWithTheirReason) {
    const std::string validBytes = plainFixture().build();
    WorkbookFixture binary = plainFixture();
    binary.mainContentType = "application/vnd.ms-excel.sheet.binary.macroEnabled.main";
    const std::string outsideRelationships = replaceAll(*readPart(
                                                            [&] {
                                                                static TempDir dir;
                                                                writeFile(dir.file("v.xlsx"), validBytes);
                                                                return dir.file("v.xlsx");
                                                            }(),
                                                            "xl/_rels/workbook.xml.rels"),
                                                        "worksheets/sheet1.xml", "../../outside/sheet1.xml");

    const std::vector<BadInput> inputs = {
        {"empty file", "", "The file is empty"},
        {"text file", "just some text\n", "Unsupported file format: the file is not an Excel workbook"},
        {"encrypted package",
         compoundFile({"EncryptionInfo", "EncryptedPackage",
                       "\x06"
                       "DataSpaces"}),
         "The workbook is password-protected (encrypted); remove the password in Excel first"},
        {"legacy workbook", compoundFile({"Workbook", "\x05SummaryInformation"}),
         "Unsupported workbook format: the file is an Excel 97-2003 workbook (.xls)"},
        {"Excel 5 book", compoundFile({"Book"}),
         "Unsupported workbook format: the file is an Excel 5.0/95 workbook; Veltaro converts Excel 97 and "
         "later"},
        {"other compound document", compoundFile({"WordDocument"}), "not an Excel workbook"},
        {"binary workbook", binary.build(),
         "Unsupported workbook format: the file is a binary Excel workbook (.xlsb), not an OOXML package"},
        {"other zip", zipBytes({{"readme.txt", "hello"}}), "no [Content_Types].xml"},
        {"truncated zip", validBytes.substr(0, validBytes.size() / 2), "The workbook is damaged"},
        {"bad CRC", withBadCrc(), "CRC"},
        {"bad CRC under local headers unlike the central directory",
         withLocalHeadersUnlikeCentral(withBadCrc()),
         "The workbook is damaged: the part 'xl/workbook.xml' cannot be inflated (CRC error)"},
        {"duplicate entry names", withDuplicateNames(), "two parts named 'xl/workbook.xml'"},
        {"duplicate names but for a backslash", withDuplicateNames("xl\\workbook.xml"),
         "The workbook is damaged: the package holds two parts named 'xl/workbook.xml'"},
        {"no content types", fixtureWith("[Content_Types].xml", std::nullopt), "no [Content_Types].xml"},
        {"no package relationships", fixtureWith("_rels/.rels", std::nullopt), "no workbook part"},
        {"no workbook relationship", fixtureWith("_rels/.rels", "<Relationships xmlns=\"" + kPkgRel + "\"/>"),
         "no workbook part"},
        {"workbook part missing", fixtureWith("xl/workbook.xml", std::nullopt),
         "missing part 'xl/workbook.xml'"},
        {"relationship outside the package", fixtureWith("xl/_rels/workbook.xml.rels", outsideRelationships),
         "points outside the package"},
        {"relationship to a missing part", fixtureWith("xl/worksheets/sheet1.xml", std::nullopt),
         "missing part 'xl/worksheets/sheet1.xml'"},
        {"malformed workbook XML",
         fixtureWith("xl/workbook.xml",
                     std::string("<workbook xmlns=\"") + kMainNs + "\"><sheets></workbook>"),
         "'xl/workbook.xml' is not well-formed XML (line 1"},
        {"Excel 2007 beta namespace",
         fixtureWith("xl/workbook.xml",
                     "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/5/main\" "
                     "xmlns:r=\"" +
                         std::string(kRelNs) +
                         "\"><sheets><sheet name=\"S\" sheetId=\"1\" "
                         "r:id=\"rId1\"/></sheets></workbook>"),
         "The workbook is damaged: its part 'xl/workbook.xml' is not a workbook"},
        {"DTD with an entity",
         fixtureWith("xl/sharedStrings.xml", "<!DOCTYPE sst [<!ENTITY e \"boom\">]><sst/>"),
         "declares a document type or entities"},
        {"zip bomb", zipBomb(), "implausible compression ratio"},
    };
    TempDir dir;
    for (const BadInput& input : inputs) {
        SCOPED_TRACE(input.label);
        writeFile(dir.file("input.xlsx"), input.bytes);
        try {
            Workbook::open(dir.file("input.xlsx"));
            ADD_FAILURE() << "opened";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find(input.expected), std::string::npos) << error.what();
        }
    }
}

TEST(OpenRefusal, FileSystemFailuresUseTheSystemsWording) {
    TempDir dir;
    EXPECT_THROW(
        try { Workbook::open(dir.file("missing.xlsx")); } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "No such file or directory");
            throw;
        },
        Error);
    EXPECT_THROW(
        try { Workbook::open(dir.path().string()); } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Is a directory");
            throw;
        },
        Error);
}

TEST(OpenRefusal, UnreadableFileIsPermissionDenied) {
    if (rerunAsUnprivilegedWhenRoot())
        return;
    TempDir dir;
    writeFile(dir.file("locked.xlsx"), plainFixture().build());
    chmod(dir.file("locked.xlsx").c_str(), 0);
    EXPECT_THROW(
        try { Workbook::open(dir.file("locked.xlsx")); } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Permission denied");
            throw;
        },
        Error);
}

TEST(OpenRefusal, WorksheetFailuresAreFoundWhenTheSheetIsVisitedAndRefuseTheSave) {
    const std::pair<std::string, const char*> sheets[] = {
        {worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>"),
         "refers to shared string 7, but the table holds 1"},
        {worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></row>"),
         "'xl/worksheets/sheet1.xml' is not well-formed XML"},
        {"<!DOCTYPE worksheet SYSTEM \"http://example.com/x.dtd\">" + worksheetXml(""),
         "declares a document type"},
        {worksheetXml("<row r=\"1\"><c r=\"1A\"/></row>"), "invalid reference '1A'"},
        // Rows and cells counted from 0, as some writers do.
        {worksheetXml("<row r=\"0\"><c r=\"A0\" t=\"s\"><v>0</v></c></row>"),
         "The workbook is damaged: on worksheet 'S', a row number is out of range"},
        {worksheetXml("<row><c r=\"A0\" t=\"s\"><v>0</v></c></row>"),
         "The workbook is damaged: on worksheet 'S', a cell has the invalid reference 'A0'"},
    };
    TempDir dir;
    for (const auto& [sheet, expected] : sheets) {
        WorkbookFixture fixture = plainFixture();
        fixture.sheets[0].second = sheet;
        writeFile(dir.file("lazy.xlsx"), fixture.build());
        // A damaged worksheet is never passed on, whether or not it was visited before the save.
        for (const bool visit : {true, false}) {
            SCOPED_TRACE(std::string(expected) + (visit ? " (visited)" : " (not visited)"));
            const auto workbook = Workbook::open(dir.file("lazy.xlsx"));
            if (visit) {
                try {
                    cellTexts(workbook->worksheet(0));
                    ADD_FAILURE() << "visited";
                } catch (const Error& error) {
                    EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
                }
            }
            try {
                workbook->saveAs(dir.file("out.xlsx"));
                ADD_FAILURE() << "saved";
            } catch (const Error& error) {
                EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
            }
            EXPECT_FALSE(std::filesystem::exists(dir.file("out.xlsx")));
        }
    }
}

// Excel opens the rest of a workbook in which a sheet names no relationship; the sheet's part is passed on.
TEST(OpenRefusal, ASheetWithoutARelationshipIdIsLeftAloneWithANote) {
    TempDir dir;
    for (const char* idMarkup : {" r:id=\"\"", ""}) {
        SCOPED_TRACE(idMarkup);
        WorkbookFixture fixture = plainFixture();
        fixture.sheets.insert(fixture.sheets.begin(),
                              {"Left", worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
        fixture.sheetIdMarkup[0] = idMarkup;
        writeFile(dir.file("in.xlsx"), fixture.build());
        const auto workbook = Workbook::open(dir.file("in.xlsx"));
        ASSERT_EQ(workbook->worksheetCount(), 1u);
        EXPECT_EQ(workbook->worksheet(0).name(), "S");
        EXPECT_EQ(
            workbook->notes(),
            std::vector<std::string>{"sheet 'Left' skipped: the workbook part gives it no relationship id"});
        EXPECT_TRUE(linkAndSave(dir.file("in.xlsx"), dir.file("out.xlsx"), [](std::string_view text) {
                        return text.starts_with("http");
                    }).empty());
        EXPECT_EQ(readPart(dir.file("out.xlsx"), "xl/worksheets/sheet1.xml"),
                  readPart(dir.file("in.xlsx"), "xl/worksheets/sheet1.xml"));
        EXPECT_NE(readPart(dir.file("out.xlsx"), "xl/worksheets/sheet2.xml")->find("<hyperlinks>"),
                  std::string::npos);
    }
}

// The linked format is built from the cell's own, so a link cell whose format is missing cannot be written;
// the same cell without a link is passed on as it was.
TEST(OpenRefusal, LinkCellWithAMissingFormatRefusesTheSave) {
    struct Case {
        std::optional<std::string> styles; // nullopt: no styles part
        const char* expected;
    };
    const Case cases[] = {
        {std::string(), "cell B1 uses cell format 4, but the styles part holds 1"},
        {std::nullopt, "cell B1 uses cell format 4, but the styles part holds 0"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        WorkbookFixture fixture = plainFixture();
        fixture.styles = c.styles;
        fixture.sheets[0].second = worksheetXml("<row r=\"1\"><c r=\"A1\" s=\"4\"><v>1</v></c>"
                                                "<c r=\"B1\" s=\"4\" t=\"s\"><v>0</v></c>"
                                                "<c r=\"C1\" t=\"s\"><v>0</v></c></row>");
        writeFile(dir.file("in.xlsx"), fixture.build());
        try {
            linkAndSave(dir.file("in.xlsx"), dir.file("out.xlsx"),
                        [](std::string_view text) { return text.starts_with("http"); });
            ADD_FAILURE() << "saved";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("The workbook is damaged: on worksheet 'S', ") + c.expected);
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.xlsx")));
        EXPECT_EQ(
            linkAndSave(dir.file("in.xlsx"), dir.file("out.xlsx"), [](std::string_view) { return false; }),
            std::vector<std::string>{});
        EXPECT_EQ(readFile(dir.file("out.xlsx")), readFile(dir.file("in.xlsx")));
        std::filesystem::remove(dir.file("out.xlsx"));
    }
}

} // namespace
} // namespace ooxml::test
