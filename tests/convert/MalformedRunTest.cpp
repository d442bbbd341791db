// Every malformed workbook of tests/ooxml/malformed, tests/xlsb/malformed and tests/biff/malformed, listed
// between sound ones, through a whole run with the real engines: each gets its own clear description, the run
// goes on, nothing of it reaches the output folder, and an earlier result there stays as it was.
#include "RecordingWindow.h"
#include "TestPackage.h"

#include "convert/BatchConverter.h"
#include "convert/ConversionRun.h"
#include "convert/NativeSpreadsheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using ooxml::test::readFile;
using ooxml::test::writeFile;
using testing_support::RecordingWindow;

const std::string kObjectNotSet = "Object variable or With block variable not set";

struct Case {
    std::string folder; // of the file; empty for one the test makes
    std::string name;
    std::string description; // the description begins with this
};

std::vector<Case> malformedCases() {
    std::vector<Case> cases;
    for (const std::string folder :
         {VELTARO_TEST_DIR "/../ooxml/malformed/", VELTARO_TEST_DIR "/../xlsb/malformed/",
          VELTARO_TEST_DIR "/../biff/malformed/"}) {
        std::ifstream table(folder + "expected.tsv");
        for (std::string line; std::getline(table, line);) {
            const auto tab = line.find('\t');
            if (tab != std::string::npos)
                cases.push_back({folder, line.substr(0, tab), line.substr(tab + 1)});
        }
    }
    cases.push_back({"", "folder.xlsx", "Is a directory"}); // git keeps no empty folder: made below
    return cases;
}

std::string soundWorkbook() {
    ooxml::test::WorkbookFixture fixture;
    fixture.sharedStrings = ooxml::test::sharedStringsXml({"http://a.example/", "plain"});
    fixture.sheets.push_back(
        {"S",
         ooxml::test::worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v>"
                                   "</c></row>")});
    return fixture.build();
}

std::map<std::string, std::string> folderContents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder))
        contents[entry.path().filename().string()] = readFile(entry.path().string());
    return contents;
}

class MalformedRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(in);
        fs::create_directories(out);
        fs::create_directory(in / "folder.xlsx");
        writeFile((in / "first.xlsx").string(), soundWorkbook());
        writeFile((in / "last.xlsx").string(), soundWorkbook());
        sources.push_back((in / "first.xlsx").string());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            if (!c.folder.empty())
                fs::copy_file(c.folder + c.name, in / c.name);
            sources.push_back((in / c.name).string());
            // Every other one has a result of an earlier run in the output folder.
            if (i % 2 == 0)
                writeFile((out / c.name).string(), "earlier result of " + c.name);
        }
        sources.push_back((in / "last.xlsx").string());
        before = folderContents(out);
    }

    // The output folder holds the earlier results as they were, the two sound results, and nothing else.
    void expectOnlySoundResultsAdded() {
        std::map<std::string, std::string> after = folderContents(out);
        for (const char* sound : {"first.xlsx", "last.xlsx"}) {
            ASSERT_TRUE(after.contains(sound)) << sound;
            EXPECT_NE(ooxml::test::readPart((out / sound).string(), "xl/worksheets/sheet1.xml")
                          ->find("<hyperlinks>"),
                      std::string::npos);
            after.erase(sound);
        }
        auto names = [](const std::map<std::string, std::string>& contents) {
            std::vector<std::string> list;
            for (const auto& [name, content] : contents)
                list.push_back(name);
            return list;
        };
        ASSERT_EQ(names(after), names(before));
        for (const auto& [name, content] : before)
            EXPECT_TRUE(after[name] == content) << name << " was changed";
    }

    ooxml::test::TempDir dir;
    fs::path in = dir.path() / "in";
    fs::path out = dir.path() / "out";
    std::vector<Case> cases = malformedCases();
    std::vector<std::string> sources;
    std::map<std::string, std::string> before;
    convert::NativeSpreadsheetFactory engine;
};

TEST_F(MalformedRunTest, StartAddingReportsEachWithItsDescriptionAndGoesOn) {
    ASSERT_GT(cases.size(), 20u);
    RecordingWindow window;
    window.entries = sources;
    window.folder = out.string();
    convert::ConversionRun run(engine);
    run.PushButton2_Click(window);

    std::map<std::string, std::vector<RecordingWindow::Report>> reportsOf;
    for (std::size_t i = 0; i < window.reports.size(); ++i)
        reportsOf[window.reportedDuring[i]].push_back(window.reports[i]);
    EXPECT_FALSE(reportsOf.contains("Processing: first.xlsx"));
    EXPECT_FALSE(reportsOf.contains("Processing: last.xlsx"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& reports = reportsOf["Processing: " + c.name];
        ASSERT_FALSE(reports.empty());
        // The first report names the reason; later steps repeat it or find no workbook to work on.
        EXPECT_TRUE(std::get<0>(reports.front()).starts_with(c.description)) << std::get<0>(reports.front());
        for (const auto& [description, location, line] : reports)
            EXPECT_TRUE(description.starts_with(c.description) || description == kObjectNotSet)
                << line << ": " << description;
    }
    EXPECT_EQ(window.messages, std::vector<std::string>{"Done."});
    EXPECT_EQ(window.progressTexts.back(), "Progress Bar");
    EXPECT_EQ(window.pointer, 0);
    EXPECT_FALSE(run.RunInProgress());
    expectOnlySoundResultsAdded();
}

TEST_F(MalformedRunTest, TheBatchConverterFailsEachWithItsStepAndDescription) {
    convert::BatchConverter converter(engine);
    std::vector<convert::BatchItem> items;
    for (const std::string& source : sources)
        items.push_back({source, convert::targetPathFor(out.string(), source), std::nullopt});
    // Saves finish while the next workbook converts: one reported converted must already be in place.
    std::vector<std::string> reportedBeforeInPlace;
    convert::BatchEvents events;
    events.finished = [&](std::size_t, const convert::BatchResult& result) {
        if (result.status == convert::BatchStatus::Converted && !std::filesystem::exists(result.target))
            reportedBeforeInPlace.push_back(result.target);
    };
    const std::vector<convert::BatchResult> results = converter.convertAll(items, 2, events);
    ASSERT_EQ(results.size(), sources.size());
    EXPECT_EQ(reportedBeforeInPlace, std::vector<std::string>{});
    EXPECT_EQ(results.front().status, convert::BatchStatus::Converted) << results.front().line();
    EXPECT_EQ(results.back().status, convert::BatchStatus::Converted) << results.back().line();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const convert::BatchResult& result = results[i + 1];
        EXPECT_EQ(result.status, convert::BatchStatus::Failed);
        // Worksheets are read as the cell walk or the save reaches them: damage there surfaces in that step.
        const std::string step = result.step == "save" ? "write " + result.target : result.step;
        EXPECT_TRUE(result.line().starts_with("failed    " + sources[i + 1] + ": cannot " + step + ": " +
                                              cases[i].description))
            << result.line();
    }
    expectOnlySoundResultsAdded();
}

// What the engine left alone while opening ends the workbook's line.
TEST(MalformedBatch, TheLineNotesASheetTheEngineLeftAlone) {
    ooxml::test::WorkbookFixture fixture;
    fixture.sharedStrings = ooxml::test::sharedStringsXml({"http://a.example/"});
    for (const char* name : {"Left", "Linked"})
        fixture.sheets.push_back(
            {name, ooxml::test::worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
    fixture.sheetIdMarkup[0] = "";
    ooxml::test::TempDir dir;
    writeFile(dir.file("in.xlsx"), fixture.build());
    std::filesystem::create_directory(dir.path() / "out");
    convert::NativeSpreadsheetFactory engine;
    convert::BatchConverter converter(engine);
    const std::string target = (dir.path() / "out" / "in.xlsx").string();
    const convert::BatchResult result = converter.convert(dir.file("in.xlsx"), target);
    EXPECT_EQ(result.status, convert::BatchStatus::Converted);
    EXPECT_EQ(result.line(),
              "converted " + dir.file("in.xlsx") + " -> " + target +
                  ": 1 link added; sheet 'Left' skipped: the workbook part gives it no relationship id");
}

} // namespace
