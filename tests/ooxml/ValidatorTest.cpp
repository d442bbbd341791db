// Independent readers see the links we wrote: openpyxl on our outputs, and LibreOffice (one batch
// conversion) re-saving them. Among the inputs, workbooks as some writers make them.
#include "TestPackage.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <fstream>

namespace ooxml::test {
namespace {

// Built from the test-directory macro given at compile time. The script takes an expected-links
// JSON file and a directory of workbooks; the test requires its whole output, stderr included, to
// be exactly "ok N" plus a newline, where N is the number of links checked.
const std::string kChecker = std::string(VELTARO_TEST_DIR) + "/../tools/check_links.py";
// openpyxl warns that it drops the sheet without a relationship id, as it should.
const std::string kExpectedWarning = "-W 'ignore:File contains an invalid specification for One' ";

// One hyperlink the checker must find in a saved workbook. writeExpected turns it into the array
// [sheet, cell, target, location or null, underlined].
struct ExpectedLink {
    std::string sheet;
    std::string cell;
    std::string target;
    std::optional<std::string> location;
    // False only for the link that was already in the input (existing.xlsx). Each link the test
    // adds is expected underlined.
    bool underlined = true;
};

// One input workbook: how it is built, which cells get which addresses, and every link its output
// must hold.
struct ValidatorCase {
    // The same name is used under in/, out/ and lo/, and as the key in the expected JSON.
    std::string file;
    WorkbookFixture fixture;
    // "Sheet!A1" -> address, in order; an empty address stands for the cell's displayed text.
    std::vector<std::pair<std::string, std::string>> adds;
    // Lists every link in the output, including ones the input already had, so it can be longer
    // than adds. linkCount sums these lengths.
    std::vector<ExpectedLink> expected;
    // Runs on the zipped bytes after build(). fixture.editParts runs earlier, on the parts before
    // zipping.
    std::function<std::string(std::string)> edit = {}; // of the built package, when set
    bool openpyxlReadsIt = true;                       // false: openpyxl reads only LibreOffice's re-save
};

// Bound to the mc prefix in the compatibility case's styles part.
const std::string kCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";
// The two fills that the hand-written styles parts below need but whose content the tests do not
// depend on.
const std::string kFills =
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
    "patternType=\"gray125\"/></fill></fills>";
// A single empty border, reused in the same way as kFills.
const std::string kBorders =
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>";

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A worksheet with rows only: no elements after sheetData, and the default root carrying the main
// and relationship namespaces.
std::string sheetOf(const std::string& rows) {
    return worksheetXml(rows);
}

// Each case is built in its own block and moved into the list. The list's order is the order of
// the files and of the JSON keys.
std::vector<ValidatorCase> cases() {
    std::vector<ValidatorCase> all;
    {
        // The space in the address is expected as %20 in the stored target.
        ValidatorCase c{"plain.xlsx",
                        {},
                        {{"S!A1", "http://plain.example/a b"}},
                        {{"S", "A1", "http://plain.example/a%20b", {}}}};
        // Shared string index 0 is what <v>0</v> refers to in a cell with t="s".
        c.fixture.sharedStrings = sharedStringsXml({"http://plain.example/a b"});
        c.fixture.sheets.push_back({"S", sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
        all.push_back(std::move(c));
    }
    {
        ValidatorCase c{
            "sheets.xlsx",
            {},
            {{"One!A1", "http://one.example/#Part"}, {"Two!B2", "mailto:x@two.example"}},
            {{"One", "A1", "http://one.example/", "Part"}, {"Two", "B2", "mailto:x@two.example", {}}}};
        c.fixture.sharedStrings = sharedStringsXml({"http://one.example/#Part", "x@two.example"});
        c.fixture.sheets.push_back({"One", sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
        c.fixture.sheets.push_back({"Two", sheetOf("<row r=\"2\"><c r=\"B2\" t=\"s\"><v>1</v></c></row>")});
        all.push_back(std::move(c));
    }
    {
        // An inline-string cell and a rich shared string whose two runs only together spell the
        // URL.
        ValidatorCase c{"strings.xlsx",
                        {},
                        {{"S!A1", "http://inline.example/"}, {"S!B1", "http://rich.example/"}},
                        {{"S", "A1", "http://inline.example/", {}}, {"S", "B1", "http://rich.example/", {}}}};
        c.fixture.sharedStrings =
            std::string("<sst xmlns=\"") + kMainNs +
            "\"><si><r><t>http://rich.</t></r><r><rPr><b/></rPr><t>example/</t></r></si></sst>";
        c.fixture.sheets.push_back(
            {"S",
             sheetOf("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>http://inline.example/</t></is></c>"
                     "<c r=\"B1\" t=\"s\"><v>0</v></c></row>")});
        all.push_back(std::move(c));
    }
    {
        // C3 is already linked through rId1 in the input, so adding A1 must keep that link and its
        // relationship alongside the new one.
        ValidatorCase c{
            "existing.xlsx",
            {},
            {{"S!A1", "http://new.example/"}},
            {{"S", "A1", "http://new.example/", {}}, {"S", "C3", "http://kept.example/", {}, false}}};
        c.fixture.sharedStrings = sharedStringsXml({"http://new.example/", "kept"});
        c.fixture.sheets.push_back(
            {"S", worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                               "<row r=\"3\"><c r=\"C3\" t=\"s\"><v>1</v></c></row>",
                               "<hyperlinks><hyperlink ref=\"C3\" r:id=\"rId1\"/></hyperlinks>")});
        // Key 0 is the first (and only) sheet, S. Its relationship is the external hyperlink that
        // C3's r:id names.
        c.fixture.sheetRelationships[0] =
            "<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
            "Id=\"rId1\" "
            "Type=\"" +
            std::string(kRelNs) +
            "/hyperlink\" Target=\"http://kept.example/\" TargetMode=\"External\"/></Relationships>";
        all.push_back(std::move(c));
    }
    {
        // The cell uses cellXfs entry 1 (bold Arial 14 on a solid fill), so linking it must start
        // from an existing non-default format.
        ValidatorCase c{"styled.xlsx",
                        {},
                        {{"S!A1", "http://styled.example/"}},
                        {{"S", "A1", "http://styled.example/", {}}}};
        c.fixture.sharedStrings = sharedStringsXml({"http://styled.example/"});
        // Two fonts, three fills and two cellXfs entries; s="1" on A1 selects the second xf.
        c.fixture.styles = std::string("<styleSheet xmlns=\"") + kMainNs +
                           "\"><fonts count=\"2\"><font><sz val=\"11\"/><name "
                           "val=\"Calibri\"/></font><font><b/><sz val=\"14\"/>"
                           "<name val=\"Arial\"/></font></fonts><fills count=\"3\"><fill><patternFill "
                           "patternType=\"none\"/></fill>"
                           "<fill><patternFill patternType=\"gray125\"/></fill><fill><patternFill "
                           "patternType=\"solid\"><fgColor "
                           "rgb=\"FFFFFF00\"/></patternFill></fill></fills><borders "
                           "count=\"1\"><border/></borders><cellStyleXfs "
                           "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
                           "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"2\">"
                           "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf "
                           "numFmtId=\"0\" fontId=\"1\" "
                           "fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\" "
                           "applyAlignment=\"1\"><alignment "
                           "horizontal=\"center\"/></xf></cellXfs><cellStyles count=\"1\"><cellStyle "
                           "name=\"Normal\" xfId=\"0\" "
                           "builtinId=\"0\"/></cellStyles></styleSheet>";
        c.fixture.sheets.push_back(
            {"S", sheetOf("<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c></row>")});
        all.push_back(std::move(c));
    }
    {
        // A cell that two rules match keeps the first rule's link.
        ValidatorCase c{"tworules.xlsx",
                        {},
                        {{"S!A1", "http://two.example/"}, {"S!A1", "mailto:me@two.example"}},
                        {{"S", "A1", "http://two.example/", {}}}};
        // One cell text holds both an email address and a URL. Both adds target A1 in this order,
        // and the expected list has only the first link.
        c.fixture.sharedStrings = sharedStringsXml({"me@two.example http://two.example/"});
        c.fixture.sheets.push_back({"S", sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
        all.push_back(std::move(c));
    }
    {
        // A workbook with no styles part at all and an inline-string cell.
        ValidatorCase c{"nostyles.xlsx",
                        {},
                        {{"S!B3", "http://bare.example/"}},
                        {{"S", "B3", "http://bare.example/", {}}}};
        // nullopt (not the empty string, which means the default part) makes the fixture write no
        // styles part.
        c.fixture.styles.reset();
        c.fixture.sheets.push_back(
            {"S",
             sheetOf(
                 "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>http://bare.example/</t></is></c></row>")});
        all.push_back(std::move(c));
    }
    {
        ValidatorCase c{"macro.xlsm",
                        {},
                        {{"S!A1", "C:\\Data\\report 1.xlsx"}},
                        {{"S", "A1", "file:///C:\\Data\\report%201.xlsx", {}}}};
        // The macro-enabled main content type, which kindOf also reads as a workbook.
        c.fixture.mainContentType = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
        c.fixture.sheets.push_back(
            {"S", sheetOf("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>C:\\Data\\report "
                          "1.xlsx</t></is></c></row>")});
        // A package part other than the sheet parts, carried through the save. The length 16 is
        // the literal's full character count.
        c.fixture.extraParts.push_back(
            {"xl/vbaProject.bin", std::string("\xD0\xCF\x11\xE0 macro bytes", 16)});
        all.push_back(std::move(c));
    }
    {
        // A font and cell formats in markup-compatibility blocks: each block holds one entry. openpyxl
        // reads no such blocks, LibreOffice reads them as Excel does.
        ValidatorCase c{
            "compatibility.xlsx",
            {},
            {{"S!A1", "http://wrapped.example/"}, {"S!A2", "http://after.example/"}},
            {{"S", "A1", "http://wrapped.example/", {}}, {"S", "A2", "http://after.example/", {}}}};
        // Left out of expected.json and the openpyxl count, but kept in expected-all.json for the
        // LibreOffice re-save.
        c.openpyxlReadsIt = false;
        // Wraps one entry in an AlternateContent block whose Choice requires x14ac.
        auto block = [](const std::string& choice, const std::string& fallback) {
            return "<mc:AlternateContent><mc:Choice Requires=\"x14ac\">" + choice +
                   "</mc:Choice><mc:Fallback>" + fallback + "</mc:Fallback></mc:AlternateContent>";
        };
        // The counts (3 fonts, 3 cellXfs) treat each block as one entry. So A1 (s="1") uses the
        // wrapped italic format, and A2 (s="2") lands on the bold Arial format only if a reader
        // counts the block as one entry.
        c.fixture.styles =
            std::string("<styleSheet xmlns=\"") + kMainNs + "\" xmlns:mc=\"" + kCompatibility +
            "\" xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" "
            "mc:Ignorable=\"x14ac\"><fonts count=\"3\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>" +
            block("<font><i/><sz val=\"11\"/><name val=\"Calibri\"/></font>",
                  "<font><i/><sz val=\"11\"/><name val=\"Calibri\"/></font>") +
            "<font><b/><sz val=\"14\"/><name val=\"Arial\"/></font></fonts>" + kFills + kBorders +
            "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
            "borderId=\"0\"/></cellStyleXfs>"
            "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>" +
            block(
                "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
                "x14ac:flag=\"1\"/>",
                "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>") +
            "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
            "applyFont=\"1\"/></cellXfs>"
            "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
            "</styleSheet>";
        c.fixture.sharedStrings = sharedStringsXml({"http://wrapped.example/", "http://after.example/"});
        c.fixture.sheets.push_back(
            {"S", sheetOf("<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c></row>"
                          "<row r=\"2\"><c r=\"A2\" s=\"2\" t=\"s\"><v>1</v></c></row>")});
        all.push_back(std::move(c));
    }
    // Styles parts without the lists that cell formats refer to.
    const std::pair<std::string, std::string> partialStyles[] = {
        {"bare-styles.xlsx", std::string("<styleSheet xmlns=\"") + kMainNs + "\"/>"},
        {"few-styles.xlsx",
         std::string("<styleSheet xmlns=\"") + kMainNs +
             "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
             "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
             "</cellXfs></styleSheet>"}};
    // Both variants link B2. The bare one has an empty styleSheet; the other has fonts and cellXfs
    // but no fills, borders or cellStyleXfs, which its xf refers to.
    for (const auto& [file, styles] : partialStyles) {
        ValidatorCase c{
            file, {}, {{"S!B2", "http://bare.example/"}}, {{"S", "B2", "http://bare.example/", {}}}};
        c.fixture.styles = styles;
        c.fixture.sheets.push_back(
            {"S",
             sheetOf(
                 "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>http://bare.example/</t></is></c></row>")});
        all.push_back(std::move(c));
    }
    {
        // Text cells in a format whose text section is General show their text, which is linked.
        ValidatorCase c{
            "general-text.xlsx", {}, {{"S!A1", ""}}, {{"S", "A1", "http://general.example/", {}}}};
        // Format 164 has four sections, the last (text) one General, and A1 uses it through s="1".
        // The empty address in adds makes linkAsListed use the cell's text, which must be the URL
        // itself.
        c.fixture.styles =
            std::string("<styleSheet xmlns=\"") + kMainNs +
            "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0;-0;0;General\"/>"
            "</numFmts><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>" +
            kFills + kBorders +
            "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
            "</cellStyleXfs><cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
            "borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
            "xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>";
        c.fixture.sharedStrings = sharedStringsXml({"http://general.example/"});
        c.fixture.sheets.push_back(
            {"S", sheetOf("<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c></row>")});
        all.push_back(std::move(c));
    }
    {
        // Local headers that disagree with the central directory.
        ValidatorCase c{"local-headers.xlsx",
                        {},
                        {{"S!A1", "http://local.example/"}},
                        {{"S", "A1", "http://local.example/", {}}}};
        c.fixture.sharedStrings = sharedStringsXml({"http://local.example/"});
        c.fixture.sheets.push_back({"S", sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
        // Rewrites the built archive so that every local header disagrees with its central
        // directory entry before the engine opens it.
        c.edit = withLocalHeadersUnlikeCentral;
        all.push_back(std::move(c));
    }
    {
        // Entry names with backslashes; openpyxl and LibreOffice read the result as Excel reads its names.
        ValidatorCase c{"backslashes.xlsx",
                        {},
                        {{"S!A1", "http://backslash.example/"}},
                        {{"S", "A1", "http://backslash.example/", {}}}};
        c.fixture.sharedStrings = sharedStringsXml({"http://backslash.example/"});
        c.fixture.sheets.push_back({"S", sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
        // Applied to the parts before zipping, so the input's entry names use backslashes.
        // readNamesAsExcel later renames the output's entries.
        c.fixture.editParts = withBackslashNames;
        all.push_back(std::move(c));
    }
    {
        // The first sheet names no relationship: it is left alone, the second one is linked.
        ValidatorCase c{"no-relationship-id.xlsx",
                        {},
                        {{"Two!A1", "http://second.example/"}},
                        {{"Two", "A1", "http://second.example/", {}}}};
        c.fixture.sharedStrings = sharedStringsXml({"http://second.example/"});
        // Both sheets show shared string 0 in A1, but only Two!A1 is listed in adds.
        for (const char* name : {"One", "Two"})
            c.fixture.sheets.push_back(
                {name, sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
        // Sheet One gets an empty r:id in workbook.xml, so it has no relationship. No link is
        // expected on it, and kExpectedWarning keeps openpyxl's warning about it out of the
        // report.
        c.fixture.sheetIdMarkup[0] = " r:id=\"\"";
        all.push_back(std::move(c));
    }
    return all;
}

// The N the checker must report. With onlyOpenpyxl true it matches expected.json; with false,
// expected-all.json.
std::size_t linkCount(const std::vector<ValidatorCase>& all, bool onlyOpenpyxl) {
    std::size_t count = 0;
    for (const ValidatorCase& c : all)
        if (c.openpyxlReadsIt || !onlyOpenpyxl)
            count += c.expected.size();
    return count;
}

// Renames entries with backslashes to the forward-slash names Excel reads them as; the validators look
// parts up by those names only.
void readNamesAsExcel(const std::string& path) {
    // Flags 0 open the archive for changes, which are written only by zip_close. The ASSERTs
    // return early from this void function.
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), 0, &error);
    ASSERT_NE(archive, nullptr);
    // Renaming does not change the entry count, and index i stays valid after each rename.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        std::string name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (name.find('\\') == std::string::npos)
            continue;
        std::replace(name.begin(), name.end(), '\\', '/');
        EXPECT_EQ(zip_file_rename(archive, static_cast<zip_uint64_t>(i), name.c_str(), 0), 0);
    }
    // Writes the renamed entries back to the file; a failure here fails the test.
    ASSERT_EQ(zip_close(archive), 0);
}

void writeExpected(const std::string& path, const std::vector<ValidatorCase>& all, bool onlyOpenpyxl) {
    std::string json = "{";
    for (const ValidatorCase& c : all) {
        if (onlyOpenpyxl && !c.openpyxlReadsIt)
            continue;
        // json.size() > 1 means a key was already written after "{", so a comma is needed first.
        json += (json.size() > 1 ? "," : "") + jsonString(c.file) + ":[";
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const ExpectedLink& link = c.expected[i];
            json += (i ? "," : "") + std::string("[") + jsonString(link.sheet) + "," + jsonString(link.cell) +
                    "," + jsonString(link.target) + "," +
                    (link.location ? jsonString(*link.location) : "null") + "," +
                    (link.underlined ? "true" : "false") + "]";
        }
        json += "]";
    }
    // The temporary stream is flushed and closed at the end of this statement, before the checker
    // reads the file.
    std::ofstream(path) << json << "}";
}

// Visits every cell of every sheet, names it as "Sheet!A1" and applies each matching add in list
// order, then saves to a separate output path.
void linkAsListed(const ValidatorCase& c, const std::string& input, const std::string& output) {
    const auto workbook = Workbook::open(input);
    for (std::size_t i = 0; i < workbook->worksheetCount(); ++i) {
        Worksheet& sheet = workbook->worksheet(i);
        sheet.forEachCell([&](const Cell& cell) {
            std::string ref;
            // Column number to letters in base 26 without a zero. For column 28: (27 % 26) gives
            // 'B', then col becomes 1, giving 'A' in front, so "AB".
            for (std::uint32_t col = cell.column(); col > 0; col = (col - 1) / 26)
                ref.insert(ref.begin(), static_cast<char>('A' + (col - 1) % 26));
            const std::string where = sheet.name() + "!" + ref + std::to_string(cell.row());
            // Every matching entry is applied, not just the first, so tworules.xlsx adds twice to
            // the same cell.
            for (const auto& [at, address] : c.adds)
                if (at == where)
                    sheet.addHyperlink(cell, address.empty() ? cell.text() : address);
        });
    }
    workbook->saveAs(output);
}

// Builds, links and saves every case, checks all outputs with openpyxl, then has LibreOffice
// re-save them in one batch and checks those copies.
TEST(Validators, OpenpyxlAndLibreOfficeSeeTheLinks) {
    TempDir dir;
    const auto all = cases();
    std::filesystem::create_directory(dir.path() / "in");
    std::filesystem::create_directory(dir.path() / "out");
    std::string outputs;
    for (const ValidatorCase& c : all) {
        SCOPED_TRACE(c.file);
        const std::string input = (dir.path() / "in" / c.file).string();
        const std::string output = (dir.path() / "out" / c.file).string();
        // The case's edit, when set, replaces the built bytes before they are written.
        writeFile(input, c.edit ? c.edit(c.fixture.build()) : c.fixture.build());
        linkAsListed(c, input, output);
        readNamesAsExcel(output);
        // Collects the single-quoted output paths for the one soffice command line.
        outputs += " '" + output + "'";
    }
    // Two expectation files: one for the openpyxl run and one with every case for the LibreOffice
    // run.
    writeExpected(dir.file("expected.json"), all, true);
    writeExpected(dir.file("expected-all.json"), all, false);

    // With 2>&1, any warning or traceback becomes part of the report and breaks the exact "ok N"
    // comparison below, which is why the known openpyxl warning is filtered.
    const auto [status, report] =
        runCommand("/usr/bin/python3 " + kExpectedWarning + kChecker + " " + dir.file("expected.json") + " " +
                   (dir.path() / "out").string() + " 2>&1");
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(report, "ok " + std::to_string(linkCount(all, true)) + "\n");

    // Without soffice the test stops here, after the openpyxl checks.
    ASSERT_EQ(runCommand("command -v soffice >/dev/null").first, 0)
        << "LibreOffice is missing: scripts/setup installs it";
    // A profile directory inside the temporary directory, passed as a file URL, so the conversion
    // has its own LibreOffice profile.
    const std::string profile = "file://" + (dir.path() / "profile").string();
    // timeout bounds the batch at 300 seconds. The converted copies go to lo/ under the same base
    // names.
    const auto [converted, log] =
        runCommand("timeout 300 soffice --headless --norestore -env:UserInstallation=" + profile +
                   " --convert-to xlsx --outdir '" + (dir.path() / "lo").string() + "'" + outputs + " 2>&1");
    ASSERT_EQ(converted, 0) << log;
    // LibreOffice writes .xlsx for the .xlsm too.
    std::filesystem::rename(dir.path() / "lo" / "macro.xlsx", dir.path() / "lo" / "macro.xlsm");
    // --libreoffice is passed to the checker for the re-saved copies, and these are compared with
    // expected-all.json.
    const auto [loStatus, loReport] =
        runCommand("/usr/bin/python3 " + kChecker + " " + dir.file("expected-all.json") + " " +
                   (dir.path() / "lo").string() + " --libreoffice 2>&1");
    EXPECT_EQ(loStatus, 0) << loReport;
    EXPECT_EQ(loReport, "ok " + std::to_string(linkCount(all, false)) + "\n");
}

} // namespace
} // namespace ooxml::test
